#pragma once

#include <string>
#include <vector>

namespace analytics::alarm {

// A message of an analytic alarm: its id in the receiver's message catalogue
// and its arguments. Plain value.
class AlarmMessage {
 public:
  AlarmMessage() = default;

  const std::string& Id() const { return m_id; }
  void Id(const std::string& id) { m_id = id; }
  void AddText(const std::string& text) { m_texts.push_back(text); }
  const std::vector<std::string>& Texts() const { return m_texts; }
  void Reset();
  // The human-readable sentence of the known ids; "" for another id or too
  // few texts.
  std::string Description() const;

 private:
  std::string m_id;
  std::vector<std::string> m_texts;
};

}  // namespace analytics::alarm
