// Reads arbitrary text as the profile manager reads stored files: as the
// profiles index, as a stored profile that is queried, edited and saved, and
// as an engine or rule configuration a client sends.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "analytics/ProfileFaults.h"
#include "analytics/Settings.h"
#include "profilemanager/ProfileDoc.h"
#include "profilemanager/ProfilesDoc.h"

namespace {

volatile std::size_t g_sink;
std::string g_dir;

const char kSettings[] =
    "<analyticSettings><tags><profile>analytics-profile</profile><engines>engines</engines>"
    "<engine>engine</engine><rules>rules</rules><rule>rule</rule></tags><namespaces><onvif>"
    "<url>http://www.onvif.org/ver10/schema</url><prefix>tt</prefix></onvif><vantrel>"
    "<url>urn:vantrel-com:schemas:analytics:1</url><prefix>se</prefix></vantrel></namespaces>"
    "</analyticSettings>";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/fuzz-profiles-XXXXXX";
  g_dir = mkdtemp(pattern);
  std::ofstream(g_dir + "/analytics.ini") << kSettings;
  analytics::Settings::LoadSettings(g_dir + "/analytics.ini");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string file = g_dir + "/input.xml";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;

  std::vector<profilemanager::Profile*> profiles, active;
  if (profilemanager::ProfilesDoc::Load(file, profiles, active)) {
    g_sink = g_sink + profiles.size() + active.size();
    profilemanager::ProfilesDoc::Save(profiles, g_dir + "/index.xml");
  }
  for (profilemanager::Profile* profile : profiles) delete profile;

  profilemanager::ProfileDoc doc(file);
  g_sink = g_sink + doc.GetProfileName().size() + doc.GetEngines().size() + doc.GetRules().size();
  for (const std::string& engine : doc.GetEngines()) {
    g_sink = g_sink + doc.GetEngineConfig(engine).size();
    int value = 0;
    doc.GetEngineParameter(engine, "Sensitivity", value);
    doc.SetEngineParameter(engine, "Sensitivity", value + 1);
  }
  for (const std::string& rule : doc.GetRules()) {
    g_sink = g_sink + doc.GetRuleConfig(rule).size() + (doc.GetActiveStatus(rule) ? 1 : 0);
    doc.SetActiveStatus(rule, true);
  }
  doc.SetProfileName("fuzz & <name>");
  try {
    doc.SetEngineConfig("com.vantrel.engine.sceneanalyzer", text);
    doc.SetRuleConfig("com.vantrel.rule.counting", text);
  } catch (const analytics::ClientFault&) {
  }
  doc.Save(g_dir + "/saved.xml");
  std::string config;
  profilemanager::ProfileDoc::RemoveInactiveRules(file, {"com.vantrel.rule.counting"}, config);
  g_sink = g_sink + config.size();
  return 0;
}
