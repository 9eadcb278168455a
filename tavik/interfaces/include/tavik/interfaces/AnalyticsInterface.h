#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tavik::msgbus {
class MsgBus;
class MsgBusMsg;
}  // namespace tavik::msgbus

namespace tavik::interfaces {

// Sender of the analytics alert: the broadcast signal "AnalyticsAlert" on
// the interface "com.vantrel.analytics" that announces one event detected by
// video analytics. Receivers register their own handlers for it and rebuild
// the record with AnalyticsAlert(const MsgBusMsg&).
//
// The connection is not owned and must outlive the object. Thread-safe as far
// as the connection is.
class AnalyticsInterface {
 public:
  // One alert. Its fields travel as consecutive top-level arguments in the
  // wire order EventSource, EventClass, RuleName, RuleDescription, the rule
  // points (an int count, then x and y of each), the box points (likewise),
  // EventType, EventId, ExtraText, EventDescription, MediaType, MediaUrl.
  class AnalyticsAlert {
   public:
    struct Point {
      Point() : x(0.0), y(0.0) {}
      Point(double px, double py) : x(px), y(py) {}
      ~Point() {}
      double x;
      double y;
    };

    AnalyticsAlert();
    // Rebuilds an alert from a received signal; arguments that do not follow
    // the wire order throw the reader's type-check exception.
    explicit AnalyticsAlert(const tavik::msgbus::MsgBusMsg& msg);

    // Appends the fields to `msg` in wire order.
    void Serialize(tavik::msgbus::MsgBusMsg& msg) const;

    void SetEventSource(const std::string& v) { event_source_ = v; }
    void SetEventClass(const std::string& v) { event_class_ = v; }
    void SetEventType(const std::string& v) { event_type_ = v; }
    void SetEventDescription(const std::string& v) { event_description_ = v; }
    void SetEventId(int v) { event_id_ = v; }
    void SetExtraText(const std::string& v) { extra_text_ = v; }
    void SetRuleName(const std::string& v) { rule_name_ = v; }
    void SetRuleDescription(const std::string& v) { rule_description_ = v; }
    void AddRulePoint(double x, double y) { rule_points_.emplace_back(x, y); }
    void AddBoxPoint(double x, double y) { box_points_.emplace_back(x, y); }
    void SetMediaType(const std::string& v) { media_type_ = v; }
    void SetMediaUrl(const std::string& v) { media_url_ = v; }

    const std::string& GetEventSource() const { return event_source_; }
    const std::string& GetEventClass() const { return event_class_; }
    const std::string& GetEventType() const { return event_type_; }
    const std::string& GetEventDescription() const { return event_description_; }
    int GetEventId() const { return event_id_; }
    const std::string& GetExtraText() const { return extra_text_; }
    const std::string& GetRuleName() const { return rule_name_; }
    const std::string& GetRuleDescription() const { return rule_description_; }
    const std::vector<Point>& GetRulePoints() const { return rule_points_; }
    const std::vector<Point>& GetBoxPoints() const { return box_points_; }
    const std::string& GetMediaType() const { return media_type_; }
    const std::string& GetMediaUrl() const { return media_url_; }

   private:
    std::string event_source_;
    std::string event_class_;
    std::string event_type_;
    std::string event_description_;
    int event_id_ = 0;
    std::string extra_text_;
    std::string rule_name_;
    std::string rule_description_;
    std::vector<Point> rule_points_;
    std::vector<Point> box_points_;
    std::string media_type_;
    std::string media_url_;
  };

  // Sends on the object path "/com/vantrel/analytics".
  explicit AnalyticsInterface(tavik::msgbus::MsgBus* bus);
  AnalyticsInterface(const char* path, tavik::msgbus::MsgBus* bus);
  ~AnalyticsInterface();
  AnalyticsInterface(const AnalyticsInterface&) = delete;
  AnalyticsInterface& operator=(const AnalyticsInterface&) = delete;

  // Emits the alert as one signal (no destination). Failures of building or
  // sending throw tavik::osa::Exception.
  void BroadcastAnalyticsAlert(const AnalyticsAlert& alert);

  class AnalyticsInterfaceImpl;

 private:
  std::unique_ptr<AnalyticsInterfaceImpl> impl_;
};

}  // namespace tavik::interfaces
