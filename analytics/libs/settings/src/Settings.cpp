#include "analytics/Settings.h"

#include <wordexp.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "analytics/Document.h"
#include "analytics/Trace.h"

namespace analytics {
namespace {

const char kDefaultPipe[] = "/var/run/primary.h264UserData.pipe";

class SettingsImpl {
 public:
  SettingsImpl() {
    m_analyticsIni = Settings::ConfiguredPath();
    Load(m_analyticsIni);
  }

  // Guards every member: loads and queries share the document's one context.
  std::mutex m_mutex;
  unsigned m_maxSessions = 1;
  std::string m_profileTag = "analytics-profile";
  std::string m_mediaSourceTag = "MediaSource";
  std::string m_enginesTag = "engines";
  std::string m_engineTag = "engine";
  std::string m_rulesTag = "rules";
  std::string m_ruleTag = "rule";
  std::string m_eventSinksTag = "eventSinks";
  std::string m_eventSinkTag = "eventSink";
  std::string m_cameraPresetTag = "cameraPreset";
  std::string m_rulePattern = ".rule.";
  std::string m_enginePattern = ".engine.";
  std::string m_mediaSourcePattern = ".mediasource.";
  std::string m_eventSinkPattern = ".eventsink.";
  std::string m_pluginRepository = "/usr/local/vantrel/analytics/plugins/";
  unsigned m_maxResource = 100000;
  std::string m_analyticsIni;
  std::string m_quadOutputFile = "/usr/local/vantrel/analytics/quad-output.yuv";
  std::string m_vantrelNs = "urn:vantrel-com:schemas:analytics:1";
  std::string m_vantrelPrefix = "se";
  std::string m_onvifNs = "http://www.onvif.org/ver10/schema";
  std::string m_onvifPrefix = "tt";
  std::string m_profile4DefaultModules =
      "/Users/Projects/analytics-runtime/Profile4DefaultModules.xml";
  std::list<std::string> m_userdataPipes{kDefaultPipe};
  std::unique_ptr<Document> m_doc;

  // Called with m_mutex held (or during construction).
  bool Load(const std::string& requested) {
    const std::string path = requested.empty() ? Settings::kDefaultPath : requested;
    Trace()("SettingsImpl::LoadSettings(%s)\n", path.c_str());
    m_doc = std::make_unique<Document>();
    if (!m_doc->ParseFile(path)) {
      Trace()(0, "Parsing %s failed\n", path.c_str());
      return false;
    }
    auto unsigned_value = [&](const char* key, int fallback) {
      return static_cast<unsigned>(m_doc->GetSingleValue(key, fallback));
    };
    auto text = [&](const char* key) { return m_doc->GetSingleValue(key); };
    m_maxSessions = unsigned_value("//maxSessions", 1);
    m_maxResource = unsigned_value("//maxResource", 100000);
    m_pluginRepository = text("//pluginRepository");
    if (!m_pluginRepository.empty() && m_pluginRepository.back() != '/') {
      m_pluginRepository += '/';
    }
    m_quadOutputFile = text("//quadOutputFile");
    m_profileTag = text("//tags/profile");
    m_mediaSourceTag = text("//tags/mediaSource");
    m_enginesTag = text("//tags/engines");
    m_engineTag = text("//tags/engine");
    m_rulesTag = text("//tags/rules");
    m_ruleTag = text("//tags/rule");
    m_eventSinksTag = text("//tags/eventSinks");
    m_eventSinkTag = text("//tags/eventSink");
    m_cameraPresetTag = text("//tags/cameraPreset");
    m_rulePattern = text("//rulePattern");
    m_enginePattern = text("//enginePattern");
    m_mediaSourcePattern = text("//mediaSourcePattern");
    m_eventSinkPattern = text("//eventSinkPattern");
    m_profile4DefaultModules = text("//profile4DefaultModules");
    m_vantrelNs = text("//namespaces/vantrel/url");
    m_vantrelPrefix = text("//namespaces/vantrel/prefix");
    m_onvifNs = text("//namespaces/onvif/url");
    m_onvifPrefix = text("//namespaces/onvif/prefix");
    m_userdataPipes = m_doc->GetMultipleValues("//userdataPipe");
    if (m_userdataPipes.empty()) {
      m_userdataPipes.push_back(kDefaultPipe);
    }
    return true;
  }
};

SettingsImpl& Instance() {
  // Made once, thread-safely, on first use.
  static SettingsImpl instance;
  return instance;
}

template <typename T>
T Read(T SettingsImpl::*member) {
  SettingsImpl& impl = Instance();
  std::lock_guard<std::mutex> lock(impl.m_mutex);
  return impl.*member;
}

}  // namespace

std::string Settings::ConfiguredPath() {
  const char* raw = std::getenv("ANALYTICS_INI");
  if (raw == nullptr) {
    return kDefaultPath;
  }
  wordexp_t words;
  // Tilde and variables only: a command substitution is refused, never run.
  const int result = wordexp(raw, &words, WRDE_NOCMD);
  if (result != 0) {
    if (result == WRDE_NOSPACE) {
      wordfree(&words);
    }
    return raw;
  }
  std::string path = words.we_wordc > 0 ? words.we_wordv[0] : kDefaultPath;
  wordfree(&words);
  return path;
}

unsigned Settings::MaxSessions() { return Read(&SettingsImpl::m_maxSessions); }
unsigned Settings::MaxResource() { return Read(&SettingsImpl::m_maxResource); }
std::string Settings::PluginRepository() { return Read(&SettingsImpl::m_pluginRepository); }
std::string Settings::QuadOutputFile() { return Read(&SettingsImpl::m_quadOutputFile); }
std::string Settings::ProfileTag() { return Read(&SettingsImpl::m_profileTag); }
std::string Settings::MediaSourceTag() { return Read(&SettingsImpl::m_mediaSourceTag); }
std::string Settings::EnginesTag() { return Read(&SettingsImpl::m_enginesTag); }
std::string Settings::EngineTag() { return Read(&SettingsImpl::m_engineTag); }
std::string Settings::RulesTag() { return Read(&SettingsImpl::m_rulesTag); }
std::string Settings::RuleTag() { return Read(&SettingsImpl::m_ruleTag); }
std::string Settings::EventSinksTag() { return Read(&SettingsImpl::m_eventSinksTag); }
std::string Settings::EventSinkTag() { return Read(&SettingsImpl::m_eventSinkTag); }
std::string Settings::CameraPresetTag() { return Read(&SettingsImpl::m_cameraPresetTag); }
std::string Settings::RulePattern() { return Read(&SettingsImpl::m_rulePattern); }
std::string Settings::EnginePattern() { return Read(&SettingsImpl::m_enginePattern); }
std::string Settings::MediaSourcePattern() { return Read(&SettingsImpl::m_mediaSourcePattern); }
std::string Settings::EventSinkPattern() { return Read(&SettingsImpl::m_eventSinkPattern); }
std::string Settings::VantrelNs() { return Read(&SettingsImpl::m_vantrelNs); }
std::string Settings::VantrelPrefix() { return Read(&SettingsImpl::m_vantrelPrefix); }
std::string Settings::OnvifNs() { return Read(&SettingsImpl::m_onvifNs); }
std::string Settings::OnvifPrefix() { return Read(&SettingsImpl::m_onvifPrefix); }
std::string Settings::Profile4DefaultModules() {
  return Read(&SettingsImpl::m_profile4DefaultModules);
}
std::list<std::string> Settings::UserDataPipes() { return Read(&SettingsImpl::m_userdataPipes); }

bool Settings::BehaviorSupported(const std::string& urn) { return !urn.empty(); }

bool Settings::LoadSettings(const std::string& analyticsIni) {
  SettingsImpl& impl = Instance();
  std::lock_guard<std::mutex> lock(impl.m_mutex);
  return impl.Load(analyticsIni.empty() ? ConfiguredPath() : analyticsIni);
}

int Settings::GetValue(const std::string& xpathExpr, int defaultValue) {
  SettingsImpl& impl = Instance();
  std::lock_guard<std::mutex> lock(impl.m_mutex);
  return impl.m_doc->GetSingleValue(xpathExpr, defaultValue);
}

std::string Settings::GetValue(const std::string& xpathExpr) {
  SettingsImpl& impl = Instance();
  std::lock_guard<std::mutex> lock(impl.m_mutex);
  return impl.m_doc->GetSingleValue(xpathExpr);
}

std::list<std::string> Settings::GetValues(const std::string& xpathExpr) {
  SettingsImpl& impl = Instance();
  std::lock_guard<std::mutex> lock(impl.m_mutex);
  return impl.m_doc->GetMultipleValues(xpathExpr);
}

std::string Settings::SubstituteVariables(const std::string& value) {
  std::string result = value;
  // A variable referring to itself, directly or through others, would never
  // end: the number of substitutions is bounded.
  for (int substitutions = 0; substitutions < kMaxSubstitutions; ++substitutions) {
    const size_t open = result.find("${");
    if (open == std::string::npos) {
      break;
    }
    const size_t close = result.find('}', open);
    if (close == std::string::npos) {
      break;
    }
    const std::string name = result.substr(open + 2, close - open - 2);
    if (name.empty()) {
      break;
    }
    // A name holding the quote it would sit between selects nothing.
    const std::string replacement =
        name.find('"') != std::string::npos
            ? std::string()
            : GetValue("//variables/variable[@name=\"" + name + "\"]/@value");
    result.replace(open, close - open + 1, replacement);
  }
  return result;
}

void Settings::Print() {
  Trace()("PluginRepository : %s\nQuadOutputFile   : %s\n", PluginRepository().c_str(),
          QuadOutputFile().c_str());
}

}  // namespace analytics
