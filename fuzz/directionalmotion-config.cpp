// Feeds the directional motion core what reaches it from outside: a
// profile's engine configuration as the plug-in turns it into the core's
// records, and raw configuration and zone records of its control entry;
// then analyses a few frames.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Configuration.h"
#include "analytics/Settings.h"
#include "directionalmotion/DirectionalMotionApi.h"

namespace {

const char kSettings[] =
    "<analyticSettings><tags><profile>analytics-profile</profile><engines>engines</engines>"
    "<engine>engine</engine><rules>rules</rules><rule>rule</rule></tags><namespaces><onvif>"
    "<url>http://www.onvif.org/ver10/schema</url><prefix>tt</prefix></onvif><vantrel>"
    "<url>urn:vantrel-com:schemas:analytics:1</url><prefix>se</prefix></vantrel></namespaces>"
    "</analyticSettings>";

void Run(const directionalmotion_engine::Config& config,
         const directionalmotion_engine::SharedROI& zones) {
  using namespace directionalmotion_engine;
  DirectionalMotionHandle h = DirectionalMotion_create(nullptr);
  if (h == nullptr) return;
  Config c = config;
  SharedROI z = zones;
  DirectionalMotion_control(h, PA_SET_CONFIG, &c, sizeof c);
  DirectionalMotion_control(h, PA_SET_ZONES, &z, sizeof z);
  const DMConfig* s = DirectionalMotion_state(h);
  if (s != nullptr && s->active) {
    const std::size_t bytes = static_cast<std::size_t>(s->configList.imageWidth) *
                              static_cast<std::size_t>(s->configList.imageHeight) * 3 / 2;
    std::vector<std::uint8_t> frame(bytes);
    std::vector<std::uint8_t> quad(static_cast<std::size_t>(s->imageSize) + 8);
    dirOutData out{};
    for (std::uint32_t t = 0; t < 6; ++t) {
      for (std::size_t i = 0; i < bytes; ++i) frame[i] = static_cast<std::uint8_t>(i * 29 + t * 53);
      ImageBuffer img{};
      img.tv_sec = 100 + t;
      img.physAddr = reinterpret_cast<std::uintptr_t>(frame.data());
      AlgDataBuffer q{reinterpret_cast<std::uintptr_t>(quad.data()),
                      static_cast<std::uint32_t>(quad.size()), 0, 0};
      DirectionalMotion_process(h, &img, &out, &q);
    }
  }
  DirectionalMotion_delete(h);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/fuzz-directionalmotion-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  std::ofstream(dir + "/analytics.ini") << kSettings;
  analytics::Settings::LoadSettings(dir + "/analytics.ini");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace directionalmotion_engine;
  Config config{};
  SharedROI zones{};
  if (size >= sizeof(Config) && data[0] != '<') {
    std::memcpy(&config, data, sizeof config);
    // Keep the picture small enough for a fuzzer's pace.
    config.imageWidth = std::clamp(config.imageWidth, -8, 400);
    config.imageHeight = std::clamp(config.imageHeight, -8, 240);
    config.senstbl.searchRange = std::min(config.senstbl.searchRange, 32);
    std::memcpy(&zones, data + sizeof config, std::min(size - sizeof config, sizeof zones));
    Run(config, zones);
    return 0;
  }
  Configuration c;
  if (!ConfigDoc::Parse(std::string(reinterpret_cast<const char*>(data), size), c)) return 0;
  c.SetWidth(160);
  c.SetHeight(120);
  dirOutData names{};
  c.GetConfig(config);
  config.senstbl = SensitivityTbl{990, 0, 15, 20, 4, 4, 18, 0, 1, 1};
  c.GetROI(zones, names);
  Run(config, zones);
  return 0;
}
