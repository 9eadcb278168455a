// Feeds the object removal engine what reaches it from outside: its two
// table files, a profile's engine configuration as the plug-in turns it into
// the core's records, and the raw configuration and zone records of the
// core's control entry; then analyses a few frames of the configured size.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Configuration.h"
#include "ParametersTable.h"
#include "analytics/Settings.h"
#include "objectremoval/ObjectRemovalCore.h"

namespace {

using namespace objectremoval;

const char kSettings[] =
    "<analyticSettings><tags><profile>analytics-profile</profile><engines>engines</engines>"
    "<engine>engine</engine><rules>rules</rules><rule>rule</rule></tags><namespaces><onvif>"
    "<url>http://www.onvif.org/ver10/schema</url><prefix>tt</prefix></onvif><vantrel>"
    "<url>urn:vantrel-com:schemas:analytics:1</url><prefix>se</prefix></vantrel></namespaces>"
    "</analyticSettings>";

std::string g_dir;

void Run(const ConfigList& config, const SharedROI& zones) {
  ObjectRemovalStaticParameters p{config.imageWidth, config.imageHeight, 0, config.frameRate};
  ObjectRemovalHandle h = ObjectRemoval_create(&p);
  if (h == nullptr) {
    return;
  }
  ConfigList c = config;
  // Short learning so that frames reach the qualification and watching steps.
  c.constbl.bglearn = c.constbl.bglearn & 1;
  SharedROI z = zones;
  ObjectRemoval_control(h, PA_SET_CONFIG, &c, sizeof c);
  ObjectRemoval_control(h, PA_SET_ZONES, &z, sizeof z);
  if (h->startFlag == 1) {
    const std::size_t bytes = static_cast<std::size_t>(c.imageWidth) *
                              static_cast<std::size_t>(c.imageHeight) * 3 / 2;
    std::vector<std::uint8_t> frame(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
      frame[i] = static_cast<std::uint8_t>(i * 37 + (i >> 7));
    }
    OutData out{};
    std::vector<std::uint8_t> quad(static_cast<std::size_t>(h->size) + 8);
    AlgDataBuffer q{reinterpret_cast<std::uintptr_t>(quad.data()),
                    static_cast<std::uint32_t>(quad.size()), 0, 0};
    for (std::uint32_t t = 0; t < 24; ++t) {
      ImageBuffer img{};
      img.tv_sec = 1000 + t;
      img.width = static_cast<std::uint16_t>(c.imageWidth);
      img.height = static_cast<std::uint16_t>(c.imageHeight);
      img.physAddr = reinterpret_cast<std::uintptr_t>(frame.data());
      img.bufSize = static_cast<std::uint32_t>(bytes);
      ObjectRemoval_process(h, &img, &out, &q);
      frame[(t * 7919) % bytes] ^= 0xff;
      if (t == 12) {
        ObjectRemoval_control(h, PA_RESET_BACKGROUND, nullptr, 0);
      }
    }
  }
  ObjectRemoval_delete(h);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/fuzz-objectremoval-XXXXXX";
  g_dir = mkdtemp(pattern);
  std::ofstream(g_dir + "/analytics.ini") << kSettings;
  analytics::Settings::LoadSettings(g_dir + "/analytics.ini");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SharedROI zones{};
  ConfigList config{};
  if (size >= sizeof(ConfigList) && data[0] != '<') {
    // Raw records as the control entry takes them, on a small picture.
    std::memcpy(&config, data, sizeof config);
    config.imageWidth = 16 + (config.imageWidth & 63);
    config.imageHeight = 8 + (config.imageHeight & 63);
    const std::size_t zone_bytes = std::min(size - sizeof config, sizeof zones);
    std::memcpy(&zones, data + sizeof config, zone_bytes);
    Run(config, zones);
    return 0;
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Every text is also each of the two table files.
  auto& tables = objectremoval_engine::ParametersTable::Instance();
  const std::string file = g_dir + "/table.xml";
  std::ofstream(file, std::ios::trunc) << text;
  tables.LoadConstantTable(file);
  tables.LoadSensitivityTable(file);
  objectremoval_engine::Configuration c;
  if (!objectremoval_engine::ConfigDoc::Parse(text, c)) {
    return 0;
  }
  c.SetResolution(64, 48);
  c.GetConfig(config);
  c.GetROI(zones);
  Run(config, zones);
  return 0;
}
