// Feeds the scene analyzer core what reaches it from outside: a profile's
// engine configuration as the plug-in turns it into the core's records, and
// the raw configuration, zone and window-blanking records of its control
// entry; then analyses a few frames of the configured size.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Configuration.h"
#include "analytics/Settings.h"
#include "sceneanalyzer/SceneAnalyzerApi.h"

namespace {

const char kSettings[] =
    "<analyticSettings><tags><profile>analytics-profile</profile><engines>engines</engines>"
    "<engine>engine</engine><rules>rules</rules><rule>rule</rule></tags><namespaces><onvif>"
    "<url>http://www.onvif.org/ver10/schema</url><prefix>tt</prefix></onvif><vantrel>"
    "<url>urn:vantrel-com:schemas:analytics:1</url><prefix>se</prefix></vantrel></namespaces>"
    "</analyticSettings>";

void Run(const sceneanalyzer::ConfigList& config, const sceneanalyzer::SharedROI& zones,
         const WindowBlankingRegions* blanking) {
  using namespace sceneanalyzer;
  SceneAnalyzerHandle h = SceneAnalyzer_create(nullptr);
  if (h == nullptr) return;
  ConfigList c = config;
  SharedROI z = zones;
  SceneAnalyzer_control(h, PA_SET_CONFIG, &c, sizeof c);
  SceneAnalyzer_control(h, PA_SET_ZONES, &z, sizeof z);
  if (blanking != nullptr) {
    WindowBlankingRegions wb = *blanking;
    SceneAnalyzer_control(h, PA_SET_WINDOWBLANKING, &wb, sizeof wb);
  }
  const SceneAnalyzerCfgHandle state = SceneAnalyzer_state(h);
  if (state != nullptr && state->active) {
    const std::size_t bytes = static_cast<std::size_t>(state->cLst.imageWidth) *
                              static_cast<std::size_t>(state->cLst.imageHeight) * 3 / 2;
    std::vector<std::uint8_t> frame(bytes);
    for (std::size_t i = 0; i < bytes; ++i) frame[i] = static_cast<std::uint8_t>(i * 37 + (i >> 7));
    OutData out{};
    std::vector<std::uint8_t> quad(8 * static_cast<std::size_t>(state->IMAGE_SIZE_SA) + 8);
    AlgDataBuffer q{reinterpret_cast<std::uintptr_t>(quad.data()),
                    static_cast<std::uint32_t>(quad.size()), 0, 0};
    for (std::uint32_t t = 0; t < 12; ++t) {
      ImageBuffer img{};
      img.tv_sec = 1000 + t;
      img.physAddr = reinterpret_cast<std::uintptr_t>(frame.data());
      SceneAnalyzer_process(h, &img, &out, &q);
      frame[(t * 7919) % bytes] ^= 0xff;
    }
  }
  SceneAnalyzer_delete(h);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/fuzz-sceneanalyzer-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  std::ofstream(dir + "/analytics.ini") << kSettings;
  analytics::Settings::LoadSettings(dir + "/analytics.ini");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sceneanalyzer;
  SharedROI zones{};
  for (ROI& z : zones.zone) z.id = -1;
  ConfigList config{};
  if (size >= sizeof(ConfigList) && data[0] != '<') {
    // Raw records as the control entry takes them.
    std::memcpy(&config, data, sizeof config);
    std::size_t used = sizeof config;
    const std::size_t zone_bytes = std::min(size - used, sizeof zones);
    std::memcpy(&zones, data + used, zone_bytes);
    used += zone_bytes;
    WindowBlankingRegions wb{};
    const bool have_wb = size - used >= sizeof wb;
    if (have_wb) std::memcpy(&wb, data + used, sizeof wb);
    Run(config, zones, have_wb ? &wb : nullptr);
    return 0;
  }
  Configuration c;
  if (!c.FromString(std::string(reinterpret_cast<const char*>(data), size))) return 0;
  c.SetWidth(64);
  c.SetHeight(48);
  c.GetConfig(config);
  c.GetROI(zones);
  Run(config, zones, nullptr);
  return 0;
}
