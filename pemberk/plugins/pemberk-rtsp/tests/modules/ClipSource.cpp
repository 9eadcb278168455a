// A plug-in module for tests and benchmarks: "ClipSource" pushes an encoded
// clip made beforehand (by ffmpeg or cjpeg) as a camera's encoder would, one
// unit per buffer, paced and looping:
//   clip.file     the clip
//   clip.format   "H264" (Annex B with access unit delimiters: one access
//                 unit per buffer), "JPEG" (concatenated JPEG files: one
//                 frame per buffer), or "PCMU", "PCMA", "PCM8", "L16" (raw
//                 samples, L16 big-endian: 20 ms per buffer)
//   width, height, frame.rate    video properties (320, 240, 25)
//   sample.rate, channels        audio properties (8000, 1)
//   loops         passes over the clip; 0 (the default) loops forever
// Buffers carry the format code, "width" and "height" or "Bits", "Channels"
// and "Samples", and the wall-clock time of their push.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tavik/osa/Exception.h"
#include "tavik/pemberk/BasicSourcePlugin.h"
#include "tavik/pemberk/Buffer.h"
#include "tavik/pemberk/PemberkModule.h"

namespace {

using tavik::pemberk::Buffer;
using tavik::pemberk::IPluginConfiguration;
using tavik::pemberk::PemberkEnv;
using Unit = std::vector<unsigned char>;

std::uint32_t FourCc(const std::string& text) {
  std::string padded = (text + "    ").substr(0, 4);
  return static_cast<std::uint32_t>(static_cast<unsigned char>(padded[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(padded[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(padded[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(padded[3])) << 24;
}

// Cuts `bytes` before every place where `marker` starts.
std::vector<Unit> SplitAt(const std::string& bytes, const std::string& marker) {
  std::vector<std::size_t> starts;
  for (auto at = bytes.find(marker); at != std::string::npos; at = bytes.find(marker, at + 1)) {
    starts.push_back(at);
  }
  std::vector<Unit> units;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : bytes.size();
    units.emplace_back(bytes.begin() + static_cast<long>(starts[i]),
                       bytes.begin() + static_cast<long>(end));
  }
  return units;
}

class ClipSource : public tavik::pemberk::BasicSourcePlugin {
 public:
  ClipSource(PemberkEnv* env, const IPluginConfiguration& config)
      : BasicSourcePlugin(config), env_(env), loops_(config.GetIntOrDefault("loops", 0)) {
    const std::string path = config.GetStringOrDefault("clip.file", "");
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      throw tavik::osa::Exception("%s: cannot read clip \"%s\"", GetName().c_str(), path.c_str());
    }
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    format_code_ = FourCc(config.GetStringOrDefault("clip.format", "H264"));
    const std::string kind = config.GetStringOrDefault("clip.format", "H264");
    if (kind == "H264" || kind == "JPEG") {
      units_ = kind == "H264" ? SplitAt(bytes, std::string("\0\0\0\1\x09", 5))
                              : SplitAt(bytes, "\xff\xd8\xff");
      props_ = {{"width", config.GetIntOrDefault("width", 320)},
                {"height", config.GetIntOrDefault("height", 240)}};
      interval_us_ = 1000000 / std::max(1, config.GetIntOrDefault("frame.rate", 25));
    } else {
      const int rate = config.GetIntOrDefault("sample.rate", 8000);
      const int channels = config.GetIntOrDefault("channels", 1);
      const int bits = kind == "L16" ? 16 : 8;
      const std::size_t chunk = static_cast<std::size_t>(rate / 50 * channels * bits / 8);
      for (std::size_t at = 0; at < bytes.size() && chunk > 0; at += chunk) {
        const std::size_t end = std::min(bytes.size(), at + chunk);
        units_.emplace_back(bytes.begin() + static_cast<long>(at),
                            bytes.begin() + static_cast<long>(end));
      }
      props_ = {{"Bits", bits}, {"Channels", channels}, {"Samples", rate}};
      interval_us_ = 20000;
    }
    if (units_.empty()) {
      throw tavik::osa::Exception("%s: no %s units in \"%s\"", GetName().c_str(), kind.c_str(),
                                  path.c_str());
    }
  }

  bool OnGenerateBuffer(tavik::osa::TimeStruct& delay) override {
    if (next_ == units_.size()) {
      next_ = 0;
      ++pass_;
    }
    if (loops_ > 0 && pass_ >= loops_) {
      return false;
    }
    const Unit& unit = units_[next_++];
    auto* buffer =
        new Buffer(env_->GetDefaultAllocator(4)->Allocate(static_cast<unsigned>(unit.size())));
    std::memcpy(buffer->GetDataForWrite(), unit.data(), unit.size());
    buffer->ReleaseWritablePtr();
    buffer->GetFormat().SetFormat(format_code_);
    for (const auto& [name, value] : props_) {
      buffer->GetFormat().Set(name.c_str(), value);
    }
    buffer->SetTimestamp(tavik::osa::TimeStruct(true));
    GetSource()->PushBuffer(buffer);
    delay = tavik::osa::TimeStruct(0, interval_us_);
    return true;
  }

 private:
  PemberkEnv* env_;
  std::uint32_t format_code_ = 0;
  std::vector<std::pair<std::string, int>> props_;
  std::vector<Unit> units_;
  unsigned interval_us_ = 40000;
  int loops_;
  int pass_ = 0;
  std::size_t next_ = 0;
};

}  // namespace

PEMBERK_MODULE_DEFINITION();
PEMBERK_PLUGIN_FACTORY(ClipSource, ClipSource);
