#include "analytics/alarm/Serializer.h"

#include <memory>

#include "analytics/Document.h"

namespace analytics::alarm {
namespace {

constexpr const char* kTemplate =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><analyticAlarm type=\"\" name=\"\"/>";
// Fixed identifiers of the receiver's message schema.
constexpr const char* kMessageGuid = "85c840c7-9653-4c19-8386-bb2a7f3e10cc";
constexpr const char* kHeaderEntryGuid = "3d047f46-5112-408b-aaa7-d8a19c4564f3";
constexpr const char* kTextEntryGuid = "f77a3580-df8f-4498-adce-b51cb46bf434";
constexpr const char* kCatalogue = "Analytics/MsgAnalytics";

// DocumentNode handles returned by the document layer belong to the caller.
using Node = std::unique_ptr<DocumentNode>;

Node Child(DocumentNode& parent, const std::string& name, const std::string& text = {}) {
  Node node(parent.AddNewChild(name, text));
  if (!node) {
    throw false;
  }
  return node;
}

}  // namespace

bool Serializer::Serialize(const Alarm& alarm, std::string& output) {
  try {
    Document document;
    if (!document.ParseString(kTemplate)) {
      return false;
    }
    Node root(document.SelectRootNode());
    if (!root) {
      return false;
    }
    root->SetProperty("type", alarm.BehaviorId());
    root->SetProperty("name", alarm.ProfileName());
    Child(*root, "alarmState", alarm.State() ? "1" : "0");
    for (const RoiAlarm& roi : alarm.Alarms()) {
      Node roi_node = Child(*root, "roiAlarm");
      Node state = Child(*roi_node, "roiAlarmState", roi.AlarmState() ? "1" : "0");
      state->SetProperty("alarmSeverity", static_cast<int>(roi.Severity()));
      state->SetProperty("roi", roi.Name());
      Node message = Child(*roi_node, "alarmMsg");
      Child(*message, "objGuid", kMessageGuid);
      Node texts = Child(*message, "texts");
      Node header = Child(*texts, "entry");
      Child(*header, "objGuid", kHeaderEntryGuid);
      Child(*header, "mfi", kCatalogue);
      Child(*header, "msgId", roi.Message().Id());
      for (const std::string& text : roi.Message().Texts()) {
        Node entry = Child(*texts, "entry");
        Child(*entry, "objGuid", kTextEntryGuid);
        Child(*entry, "text", text);
      }
    }
    output = root->DumpToString();
    return !output.empty();
  } catch (...) {
    return false;
  }
}

}  // namespace analytics::alarm
