#pragma once

#include <list>
#include <string>

#include "analytics/TimeStamp.h"
#include "analytics/types/Point.h"

namespace analytics {

using types::Points;

// A tracked object taking part in an event.
class Actor {
 public:
  Actor() = default;
  Actor(int id, const Points& vertices) : m_id(id), m_actorVertices(vertices) {}
  int Id() const { return m_id; }
  void Id(int id) { m_id = id; }
  Points ActorVertices() const { return m_actorVertices; }
  void ActorVertices(const Points& vertices) { m_actorVertices = vertices; }

 private:
  int m_id = -1;
  Points m_actorVertices;
};

enum AlarmSeverity {
  Minor = 0,
  Normal = 1,
  Major = 2,
  Critical = 3,
};

// The severity of a configured number, clamped: below 0 Minor, above 3 Critical.
inline AlarmSeverity SeverityFromInt(int value) {
  return value < Minor ? Minor : value > Critical ? Critical : static_cast<AlarmSeverity>(value);
}

// A state change of a rule's alarm, from a rule to the event sinks. Copyable.
class Event {
 public:
  Event(const std::string& id, const std::string& name, const TimeStamp& timeStamp);

  std::string Id() const { return m_id; }
  std::string Name() const { return m_name; }
  Points Location() const { return m_location; }
  std::string Description() const { return m_description; }
  std::list<Actor> Actors() const { return m_actors; }
  TimeStamp GetTimeStamp() const { return m_timeStamp; }
  bool Active() const { return m_active; }
  AlarmSeverity Severity() const { return m_severity; }

  void Id(const std::string& id) { m_id = id; }
  void Name(const std::string& name) { m_name = name; }
  void Location(const Points& location) { m_location = location; }
  void Description(const std::string& description) { m_description = description; }
  void SetTimeStamp(const TimeStamp& timeStamp) { m_timeStamp = timeStamp; }
  void Active(bool active) { m_active = active; }
  void Severity(AlarmSeverity severity) { m_severity = severity; }
  void AddActor(Actor& actor) { m_actors.push_back(actor); }

 private:
  std::string m_id;
  std::string m_name;
  Points m_location;
  TimeStamp m_timeStamp;
  std::string m_description;
  std::list<Actor> m_actors;
  bool m_active = false;
  AlarmSeverity m_severity = Minor;
};

}  // namespace analytics
