#include "tavik/interfaces/AnalyticsInterface.h"

#include <string>

#include "tavik/core/Logger.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/msgbus/MsgBusMsg.h"
#include "tavik/msgbus/MsgBusMsgArgumentReader.h"
#include "tavik/msgbus/MsgBusSignal.h"

namespace tavik::interfaces {

namespace {

constexpr const char* kInterface = "com.vantrel.analytics";
constexpr const char* kMember = "AnalyticsAlert";
constexpr const char* kDefaultPath = "/com/vantrel/analytics";

using Point = AnalyticsInterface::AnalyticsAlert::Point;

void WritePoints(tavik::msgbus::MsgBusMsg& msg, const std::vector<Point>& points) {
  msg << static_cast<int>(points.size());
  for (const Point& p : points)
    msg << p.x << p.y;
}

// The count is not trusted: a message with fewer points than it announces
// fails on the first missing coordinate.
void ReadPoints(tavik::msgbus::MsgBusMsgArgumentReader& reader, std::vector<Point>& points) {
  int count = 0;
  reader >> count;
  for (int i = 0; i < count; ++i) {
    Point p;
    reader >> p.x >> p.y;
    points.push_back(p);
  }
}

}  // namespace

AnalyticsInterface::AnalyticsAlert::AnalyticsAlert() = default;

AnalyticsInterface::AnalyticsAlert::AnalyticsAlert(const tavik::msgbus::MsgBusMsg& msg) {
  tavik::msgbus::MsgBusMsgArgumentReader reader(msg);
  reader >> event_source_ >> event_class_ >> rule_name_ >> rule_description_;
  ReadPoints(reader, rule_points_);
  ReadPoints(reader, box_points_);
  reader >> event_type_ >> event_id_ >> extra_text_ >> event_description_ >> media_type_ >>
      media_url_;
}

void AnalyticsInterface::AnalyticsAlert::Serialize(tavik::msgbus::MsgBusMsg& msg) const {
  msg << event_source_ << event_class_ << rule_name_ << rule_description_;
  WritePoints(msg, rule_points_);
  WritePoints(msg, box_points_);
  msg << event_type_ << event_id_ << extra_text_ << event_description_ << media_type_ << media_url_;
}

class AnalyticsInterface::AnalyticsInterfaceImpl {
 public:
  AnalyticsInterfaceImpl(const char* path, tavik::msgbus::MsgBus* bus)
      : logger(tavik::core::Logger::GetLogger("AnalyticsInterface")),
        bus(bus),
        path(path ? path : kDefaultPath) {}

  tavik::core::Logger* logger;
  tavik::msgbus::MsgBus* bus;
  std::string path;
};

AnalyticsInterface::AnalyticsInterface(tavik::msgbus::MsgBus* bus)
    : AnalyticsInterface(kDefaultPath, bus) {}

AnalyticsInterface::AnalyticsInterface(const char* path, tavik::msgbus::MsgBus* bus)
    : impl_(std::make_unique<AnalyticsInterfaceImpl>(path, bus)) {}

AnalyticsInterface::~AnalyticsInterface() = default;

void AnalyticsInterface::BroadcastAnalyticsAlert(const AnalyticsAlert& alert) {
  impl_->logger->Information("BroadcastAnalyticsAlert");
  tavik::msgbus::MsgBusSignal signal;
  signal.SetMsgName(kMember);
  signal.SetMsgInterface(kInterface);
  signal.SetMsgPath(impl_->path);
  alert.Serialize(signal);
  impl_->logger->Debug("send BroadcastAnalyticsAlert Dbus signal...");
  impl_->bus->SendMsg(signal);
  impl_->logger->Debug("BroadcastAnalyticsAlert Dbus signal msg sent.");
}

}  // namespace tavik::interfaces
