// Capability settings (INI text) loaded into the web service's frame source,
// then every lookup the stream configuration makes over the table it built:
// bad keys give warnings, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/vorlan/TessvarSource.h"

namespace {

tavik::vorlan::StreamCollection Streams(int w, int h, int fpks) {
  tavik::vorlan::StreamCollection c;
  c.video[0].setImageWidth(w);
  c.video[0].setImageHeight(h);
  c.video[0].setFramesPerKiloSecond(fpks);
  c.video[1].setImageWidth(h);
  c.video[1].setImageHeight(w);
  c.video[1].setFramesPerKiloSecond(fpks / 2);
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    tavik::core::Logger::SetLevelDefault(tavik::core::Logger::kError, true);
    return true;
  }();
  (void)quiet;
  tavik::core::IniFile ini;
  try {
    ini.LoadFromString(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception&) {
    return 0;
  }
  tavik::vorlan::TessvarSource source;
  source.UpdateCapabilities(ini);
  for (int id = source.GetNextId(-1); id != -1; id = source.GetNextId(id)) {
    const int w = source.GetWidth(id);
    const int h = source.GetHeight(id);
    int a = 0, b = 0, c = 0, d = 0;
    source.GetMaxCompatibleResolution(w, h, a, b);
    source.GetClosestResolution16x9(w, a, b);
    source.GetClosestResolution4x3(w, a, b);
    source.findPreferedTypeId(tavik::vorlan::IFrameSource::kQuickViewFrame, w, h);
    source.GetSensorSize(w, h, a, b);
    for (int rate : {0, 1, 7000, source.GetFrameRateMilliHz(id)}) {
      const tavik::vorlan::StreamCollection streams = Streams(w, h, rate);
      tavik::core::IniFile settings;
      source.GetSourceSettings(streams, a, b, c, d, &settings);
      source.FindAnalyticsFrameSize(streams, a, b);
      source.GetSensorFramerateMilliHz(rate, streams);
      source.GetMaxFrameRateForStream(streams.video[0]);
    }
  }
  return 0;
}
