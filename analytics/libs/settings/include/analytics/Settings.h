#pragma once

#include <list>
#include <string>

namespace analytics {

// The analytics settings file, an XML document named by ANALYTICS_INI (word
// expansion without command substitution) or
// "/usr/local/vantrel/analytics/conf/analytics.ini". Loaded on first use;
// every accessor returns a copy. Thread-safe: the singleton is created once,
// and loads and queries are serialised.
class Settings {
 public:
  static constexpr const char* kDefaultPath = "/usr/local/vantrel/analytics/conf/analytics.ini";

  static unsigned MaxSessions();
  static unsigned MaxResource();
  static std::string PluginRepository();
  static std::string QuadOutputFile();
  static std::string ProfileTag();
  static std::string MediaSourceTag();
  static std::string EnginesTag();
  static std::string EngineTag();
  static std::string RulesTag();
  static std::string RuleTag();
  static std::string EventSinksTag();
  static std::string EventSinkTag();
  static std::string CameraPresetTag();
  static std::string RulePattern();
  static std::string EnginePattern();
  static std::string MediaSourcePattern();
  static std::string EventSinkPattern();
  static std::string VantrelNs();
  static std::string VantrelPrefix();
  static std::string OnvifNs();
  static std::string OnvifPrefix();
  static std::string Profile4DefaultModules();
  static std::list<std::string> UserDataPipes();
  static bool BehaviorSupported(const std::string& urn);

  // (Re)loads the file; "" means ANALYTICS_INI or the default path. False
  // when it does not parse (the stored values stay).
  static bool LoadSettings(const std::string& analyticsIni);
  static int GetValue(const std::string& xpathExpr, int defaultValue);
  static std::string GetValue(const std::string& xpathExpr);
  static std::list<std::string> GetValues(const std::string& xpathExpr);
  // Replaces "${name}" by the value of //variables/variable[@name] (also
  // inside substituted values), at most 64 times.
  static std::string SubstituteVariables(const std::string& value);
  static void Print();

  // The path ANALYTICS_INI names after word expansion, or the default.
  static std::string ConfiguredPath();

  static constexpr int kMaxSubstitutions = 64;
};

}  // namespace analytics
