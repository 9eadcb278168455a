// Feeds arbitrary text to both directions of every behaviour converter, as a
// client's maker document and as a stored ONVIF profile document, and to the
// id mapping and declaration removal. The converters read a copy of the
// build's plug-in repository (manifests and default documents).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "AnalyticsId.h"
#include "XmlHelper.h"
#include "analytics/Settings.h"
#include "conversion/Factory.h"

namespace {

volatile std::size_t g_sink;
std::string g_dir;

void RemoveScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(g_dir, ignored);
}

const char kSettings[] =
    "<analyticSettings><pluginRepository>@REPOSITORY@/</pluginRepository><tags>"
    "<profile>analytics-profile</profile><engines>engines</engines><engine>engine</engine>"
    "<rules>rules</rules><rule>Rule</rule></tags><rulePattern>.rule.</rulePattern>"
    "<enginePattern>.engine.</enginePattern><namespaces><onvif>"
    "<url>http://www.onvif.org/ver10/schema</url><prefix>tt</prefix></onvif><vantrel>"
    "<url>urn:vantrel-com:schemas:analytics:1</url><prefix>se</prefix></vantrel></namespaces>"
    "</analyticSettings>";

// Copies each plug-in folder's XML files, with an empty stand-in for its
// library (never loaded here).
void CopyRepository(const std::filesystem::path& from, const std::filesystem::path& to) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::create_directories(to, error);
  for (const fs::directory_entry& plugin : fs::directory_iterator(from, error)) {
    if (!fs::exists(plugin.path() / "Manifest.xml")) {
      continue;
    }
    const fs::path home = to / plugin.path().filename();
    fs::create_directories(home, error);
    for (const fs::directory_entry& file : fs::directory_iterator(plugin.path(), error)) {
      if (file.path().extension() == ".xml") {
        fs::copy_file(file.path(), home / file.path().filename(),
                      fs::copy_options::overwrite_existing, error);
      }
    }
    std::ofstream(home / "libplugin.so");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/fuzz-conversion-XXXXXX";
  g_dir = mkdtemp(pattern);
  std::atexit(RemoveScratch);
  const std::string& dir = g_dir;
  CopyRepository(SCENA_PLUGIN_REPOSITORY, dir + "/repository");
  std::string settings = kSettings;
  settings.replace(settings.find("@REPOSITORY@"), 12, dir + "/repository");
  std::ofstream(dir + "/analytics.ini") << settings;
  setenv("ANALYTICS_INI", (dir + "/analytics.ini").c_str(), 1);
  analytics::Settings::LoadSettings(dir + "/analytics.ini");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  g_sink = g_sink + vantrelapi::XmlHelper::RemoveXmlDeclaration(text).size();
  g_sink = g_sink + vantrelapi::AnalyticsId::AnalyticsIdFromVantrelId(text).size();
  for (const std::string& id : profile_conversion::Factory::ConverterIds()) {
    std::unique_ptr<profile_conversion::ProfileDocConverter> converter(
        profile_conversion::Factory::CreateConverter(id));
    if (!converter) {
      continue;
    }
    profile_conversion::ProfileParameters params;
    params.ProfileName("fuzz & <name>");
    params.CameraPreset("preset");
    const std::string onvif = converter->FromVantrelToOnvif(text, params);
    std::string engine, config;
    g_sink = g_sink + (converter->AdditionalComponent(engine, config) ? config.size() : 0);
    const std::string vantrel = converter->FromOnvifToVantrel(text, params);
    // What one direction wrote must be read by the other.
    if (!onvif.empty()) {
      g_sink = g_sink + converter->FromOnvifToVantrel(onvif, params).size();
    }
    if (!vantrel.empty()) {
      g_sink = g_sink + converter->FromVantrelToOnvif(vantrel, params).size();
    }
  }
  return 0;
}
