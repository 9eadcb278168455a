// How long the web service's constrained stream option queries take on the
// camera's shipped capabilities: each query per stream, for the default
// stream set and for one where no candidate has a valid completion (every
// search is exhaustive), with the number of leaf checks each query made and
// the time of one leaf check measured in the same run, so the ratio shows how
// much of a query is search. A SOAP options reply waits for these queries.
#include <chrono>
#include <cstdio>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/vorlan/PipeMgrComponentCollection.h"
#include "tavik/vorlan/VideoStreamConfigurator.h"

namespace {

using tavik::vorlan::ResourceCollection;
using tavik::vorlan::StreamCollection;
using tavik::vorlan::StreamDescription;
using tavik::vorlan::VideoStreamConfigurator;
using SD = StreamDescription;
namespace tStream = tavik::vorlan::tStream;
using Clock = std::chrono::steady_clock;
using tavik::vorlan::operator++;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Set(SD& d, SD::tEncodingType e, int w, int h, int fpks, int bps, int gop) {
  d.setEncodingType(e);
  d.setImageWidth(w);
  d.setImageHeight(h);
  d.setFramesPerKiloSecond(fpks);
  d.setBitsPerSecond(bps);
  d.setGop(gop);
}

struct Query {
  const char* name;
  std::function<void(const VideoStreamConfigurator&, tStream::Type)> run;
};

const std::vector<Query>& Queries() {
  static const std::vector<Query> queries = {
      {"encodings", [](const VideoStreamConfigurator& c, tStream::Type t) {
         std::list<std::string> out;
         c.GetEncodingOptions(t, out);
       }},
      {"frame rates", [](const VideoStreamConfigurator& c, tStream::Type t) {
         std::list<int> out;
         c.GetFrameRateOptions(t, out);
       }},
      {"sizes", [](const VideoStreamConfigurator& c, tStream::Type t) {
         std::list<VideoStreamConfigurator::tDim> out;
         c.GetImageDimensionOptions(t, out);
       }},
      {"profiles", [](const VideoStreamConfigurator& c, tStream::Type t) {
         std::list<std::string> out;
         c.GetProfileOptions(t, out);
       }},
      {"GOP structures", [](const VideoStreamConfigurator& c, tStream::Type t) {
         std::list<std::string> out;
         c.GetGopStructureOptions(t, out);
       }},
      {"image processing", [](const VideoStreamConfigurator& c, tStream::Type t) {
         std::list<std::string> out;
         c.GetImageProcessingOptions(t, out);
       }},
      {"signing", [](const VideoStreamConfigurator& c, tStream::Type t) {
         std::list<int> out;
         c.GetStreamSigningOptions(t, out);
       }},
      {"GOP range", [](const VideoStreamConfigurator& c, tStream::Type t) {
         int min = 0, max = 0, suggested = 0;
         c.GetGopOptions(t, min, max, &suggested);
       }},
      {"bit-rate range", [](const VideoStreamConfigurator& c, tStream::Type t) {
         int min = 0, max = 0, suggested = 0;
         c.GetBitRateOptions(t, min, max, &suggested);
       }},
  };
  return queries;
}

struct Slowest {
  double ms = 0;
  std::string what;
};

// Runs every query on every stream; returns the time of one leaf check.
// One leaf check of the configurator: the quick-view alignment and the
// validity check of a complete collection (which in the exhaustive set fails
// the way every leaf of its searches does).
double LeafMs(const VideoStreamConfigurator& cfg, const StreamCollection& complete) {
  constexpr int kRuns = 20000;
  StreamCollection work = complete;
  int sink = 0;
  const auto start = Clock::now();
  for (int i = 0; i < kRuns; ++i) {
    cfg.AdjustQuickViewAspectRatio(work);
    sink += cfg.CheckStreamsConfigured(work);
  }
  const double ms = Ms(Clock::now() - start) / kRuns;
  std::printf("one leaf check: %.5f ms (result %d)\n", ms, sink / kRuns);
  return ms;
}

void RunSet(const char* title, VideoStreamConfigurator& cfg, const StreamCollection& complete,
            Slowest& slowest) {
  std::printf("\n%s\n", title);
  const double leaf_ms = LeafMs(cfg, complete);
  std::printf("%-18s %6s %12s %12s %10s\n", "query", "stream", "time (ms)",
              "leaf checks", "in leaves");
  for (const Query& q : Queries()) {
    for (tStream::Type t = tStream::kFirst; t <= tStream::kThird; ++t) {
      const unsigned long before = VideoStreamConfigurator::LeafCheckCount();
      const auto start = Clock::now();
      q.run(cfg, t);
      const double ms = Ms(Clock::now() - start);
      const unsigned long leaves = VideoStreamConfigurator::LeafCheckCount() - before;
      std::printf("%-18s %6d %12.3f %12lu %9.0f%%\n", q.name, static_cast<int>(t), ms, leaves,
                  ms > 0 ? 100.0 * leaves * leaf_ms / ms : 0.0);
      if (ms > slowest.ms) {
        slowest.ms = ms;
        slowest.what = std::string(title) + ": " + q.name + " of stream " +
                       std::to_string(static_cast<int>(t));
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  tavik::core::Logger::SetLevelDefault(tavik::core::Logger::kError, true);
  const std::string path = argc > 1 ? argv[1]
                                    : std::string(TAVIK_SOURCE_DIR) +
                                          "/hosts/settings-server/defaults/video-capabilities.ini";
  tavik::core::IniFile caps;
  caps.Load(path.c_str());
  tavik::vorlan::streamconfiguration::DefaultPipeMgrComponentCollection components(nullptr);
  components.GetFrameSource()->UpdateCapabilities(caps);

  StreamCollection defaults;
  Set(defaults.video[0], SD::kEncodingH264, 1920, 1080, 30000, 4000000, 30);
  Set(defaults.video[1], SD::kEncodingH264, 640, 360, 15000, 500000, 15);
  Set(defaults.video[2], SD::kEncodingJpeg, 640, 352, 1000, 0, 0);

  VideoStreamConfigurator cfg(&components, ResourceCollection());
  cfg.streams = defaults;
  std::printf("capabilities: %s\n", path.c_str());

  Slowest slowest;
  RunSet("default stream set", cfg, defaults, slowest);

  // The secondary stream unset and the CPU all but taken: no candidate has a
  // valid completion, so every search tries everything it may.
  ResourceCollection busy;
  busy.cpu = 99.999f;
  VideoStreamConfigurator exhausted(&components, busy);
  exhausted.streams = defaults;
  exhausted.streams.video[1] = StreamDescription(tavik::vorlan::tMedia::kVideo, tStream::kSecond);
  RunSet("no valid completion (exhaustive)", exhausted, defaults, slowest);

  std::printf("\nslowest query: %s, %.3f ms\n", slowest.what.c_str(), slowest.ms);
  return 0;
}
