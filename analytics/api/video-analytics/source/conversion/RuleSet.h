#pragma once

#include <vector>

namespace profile_conversion {

// The zones of a region behaviour, owned: what it is given it deletes.
// Not copyable; one thread at a time.
template <class Rule>
class RuleSet {
 public:
  using Rules = std::vector<Rule*>;

  RuleSet() = default;
  RuleSet(const RuleSet&) = delete;
  RuleSet& operator=(const RuleSet&) = delete;
  ~RuleSet() { DeleteAllRules(); }

  // Takes `rule` over; a null rule is ignored.
  void AddRule(Rule* rule) {
    if (rule != nullptr) {
      m_rules.push_back(rule);
    }
  }
  const Rules& GetRules() const { return m_rules; }
  // Deletes the rules held, then takes the given ones over.
  void SetRules(const Rules& rules) {
    DeleteAllRules();
    for (Rule* rule : rules) {
      AddRule(rule);
    }
  }
  void DeleteAllRules() {
    for (Rule* rule : m_rules) {
      delete rule;
    }
    m_rules.clear();
  }

 private:
  Rules m_rules;
};

}  // namespace profile_conversion
