#pragma once

#include <map>
#include <string>

namespace tavik::hadrel {

// What a source hands to its handlers: text keys and values, a class number
// (1 for events caused by an alarm input, else 0) and a description for log
// lines.
//
// Keys with a fixed meaning: "eventType" (the kind of event, set by the
// source), "Timestamp" and "FormattedTime" (set by Stamp when the event is
// fired). Belongs to the thread of the source that fires it; handlers get it
// by reference during one dispatch and copy what they keep.
class Event {
 public:
  using Data = std::map<std::string, std::string>;

  explicit Event(const Data& data);
  Event(const Data& data, int event_class);
  virtual ~Event();

  // "{Event: generic}" here; each subclass names itself.
  virtual std::string Describe() const;

  Data& GetData() { return data_; }
  const Data& GetData() const { return data_; }
  void SetData(const Data& data) { data_ = data; }
  bool HasData() const { return !data_.empty(); }
  // The value of "eventType"; throws tavik::osa::Exception "Missing
  // eventType" when the key is absent.
  const std::string& GetEventType() const;
  int GetEventClass() const { return event_class_; }

  // Writes the firing time (Clock::Now, local time after tzset): "Timestamp"
  // as strftime "%X", "FormattedTime" as "%Y-%m-%dT%H:%M:%S" followed by the
  // literal "+00:00" whatever the zone. Replaces earlier values.
  void Stamp();

 private:
  Data data_;
  int event_class_;
};

}  // namespace tavik::hadrel
