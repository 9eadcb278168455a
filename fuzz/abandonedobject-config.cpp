// Feeds the abandoned object engine what reaches it from outside: its tuning
// table file, a profile's engine configuration as the plug-in turns it into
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
#include "abandonedobject/AbandonedObjectCore.h"

namespace {

using namespace abandonedobject;

const char kSettings[] =
    "<analyticSettings><tags><profile>analytics-profile</profile><engines>engines</engines>"
    "<engine>engine</engine><rules>rules</rules><rule>rule</rule></tags><namespaces><onvif>"
    "<url>http://www.onvif.org/ver10/schema</url><prefix>tt</prefix></onvif><vantrel>"
    "<url>urn:vantrel-com:schemas:analytics:1</url><prefix>se</prefix></vantrel></namespaces>"
    "</analyticSettings>";

std::string g_dir;

void Run(const ConfigList& config, const SharedROI& zones) {
  AbandonedObjectHandle h = AbandonedObject_create(nullptr);
  if (h == nullptr) {
    return;
  }
  ConfigList c = config;
  SharedROI z = zones;
  AbandonedObject_control(h, PA_SET_CONFIG, &c, sizeof c);
  AbandonedObject_control(h, PA_SET_ZONES, &z, sizeof z);
  AbandonedObject_control(h, PA_SET_WINDOWBLANKING, nullptr, 0);
  const AOConfig* state = h->config;
  if (state->active) {
    const std::size_t bytes = static_cast<std::size_t>(state->cLst.imageWidth) *
                              static_cast<std::size_t>(state->cLst.imageHeight) * 3 / 2;
    std::vector<std::uint8_t> frame(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
      frame[i] = static_cast<std::uint8_t>(i * 37 + (i >> 7));
    }
    std::vector<OutData> out(1);
    std::vector<std::uint8_t> quad(8 * static_cast<std::size_t>(state->imageSize) + 8);
    AlgDataBuffer q{reinterpret_cast<std::uintptr_t>(quad.data()),
                    static_cast<std::uint32_t>(quad.size()), 0, 0};
    for (std::uint32_t t = 0; t < 16; ++t) {
      ImageBuffer img{};
      img.tv_sec = 1000 + t;
      img.physAddr = reinterpret_cast<std::uintptr_t>(frame.data());
      AbandonedObject_process(h, &img, out.data(), &q);
      frame[(t * 7919) % bytes] ^= 0xff;
    }
  }
  AbandonedObject_delete(h);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/fuzz-abandonedobject-XXXXXX";
  g_dir = mkdtemp(pattern);
  std::ofstream(g_dir + "/analytics.ini") << kSettings;
  analytics::Settings::LoadSettings(g_dir + "/analytics.ini");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SharedROI zones{};
  for (ROI& z : zones.zone) {
    z.id = -1;
    z.enable = 0;
  }
  ConfigList config{};
  if (size >= sizeof(ConfigList) && data[0] != '<') {
    // Raw records as the control entry takes them.
    std::memcpy(&config, data, sizeof config);
    const std::size_t zone_bytes = std::min(size - sizeof config, sizeof zones);
    std::memcpy(&zones, data + sizeof config, zone_bytes);
    Run(config, zones);
    return 0;
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Every text is also a tuning table file.
  const std::string table = g_dir + "/AbandonedObjectParameters.xml";
  std::ofstream(table, std::ios::trunc) << text;
  abandonedobject_engine::ParametersTable::Instance().LoadTable(table);
  abandonedobject_engine::Configuration c;
  if (!c.FromString(text)) {
    return 0;
  }
  c.SetWidth(64);
  c.SetHeight(48);
  c.GetConfig(config);
  c.GetROI(zones);
  Run(config, zones);
  return 0;
}
