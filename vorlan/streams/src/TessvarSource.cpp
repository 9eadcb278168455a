#include "tavik/vorlan/TessvarSource.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"

namespace tavik::vorlan {

IFrameSource::~IFrameSource() = default;

namespace {

using SD = StreamDescription;

std::vector<std::string> SplitCommas(const std::string& value) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (true) {
    const std::string::size_type comma = value.find(',', start);
    std::string part = value.substr(start, comma == std::string::npos ? comma : comma - start);
    const auto first = part.find_first_not_of(" \t");
    const auto last = part.find_last_not_of(" \t");
    parts.push_back(first == std::string::npos ? "" : part.substr(first, last - first + 1));
    if (comma == std::string::npos)
      return parts;
    start = comma + 1;
  }
}

// Parses a decimal integer at `at`; advances past it.
bool ParseInt(const std::string& text, std::size_t& at, int& out) {
  const char* begin = text.data() + at;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(begin, end, out);
  if (result.ec != std::errc() || result.ptr == begin)
    return false;
  at = static_cast<std::size_t>(result.ptr - text.data());
  return true;
}

bool HasRemainderAtMostOne(int value, int divisor) {
  if (divisor == 0)
    return false;
  const int r = value % divisor;
  return r == 0 || r == 1;
}

}  // namespace

TessvarSource::TessvarSource() : logger_(core::Logger::GetLogger("TessvarSource")) {}

TessvarSource::~TessvarSource() = default;

int TessvarSource::GetWidth(int id) const { return ValidId(id) ? entries_[id].width : 0; }

int TessvarSource::GetHeight(int id) const { return ValidId(id) ? entries_[id].height : 0; }

int TessvarSource::GetNextId(int id) const {
  if (id < 0)
    return 0;
  return id + 1 < static_cast<int>(entries_.size()) ? id + 1 : -1;
}

int TessvarSource::FindSettingId(int width, int height) const {
  if (width == 0 || height == 0)
    return -1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].width == width && entries_[i].height == height)
      return static_cast<int>(i);
  }
  return -1;
}

int TessvarSource::FindSettingId(const StreamDescription& stream) const {
  if (stream.getSensorSettingId() == -1)
    stream.setSensorSettingId(FindSettingId(stream.getImageWidth(), stream.getImageHeight()));
  return stream.getSensorSettingId();
}

int TessvarSource::GetMaxFrameRateForStream(const StreamDescription& stream) const {
  const FrameRateInfo* entry = Find(stream.getImageWidth(), stream.getImageHeight());
  return std::min(limitFrameRate_, entry != nullptr ? entry->frameRate : 30000);
}

int TessvarSource::GetFrameRateMilliHz(int id) const {
  return ValidId(id) ? entries_[id].frameRate : 30000;
}

bool TessvarSource::DoesEncoderSupportResolution(StreamDescription::tEncodingType type,
                                                 int id) const {
  // NONE, MPEG-4 (never), H.264, JPEG, MJPEG.
  static constexpr unsigned kMasks[] = {13, 0, 4, 1, 8};
  if (!ValidId(id) || type < 0 || type > 4)
    return false;
  return (kMasks[type] & entries_[id].encoderMask) != 0;
}

int TessvarSource::findPreferedTypeId(eFrameType type, int width, int height) const {
  if (width <= 0 || height <= 0)
    return -1;
  const int mask = type == kQuickViewFrame ? 1 : type == kAnalyticsFrame ? 2 : 0;
  auto candidate = [&](const FrameRateInfo& e) {
    return (e.typeMask & mask) != 0 && (type != kQuickViewFrame || (e.encoderMask & 1u) != 0);
  };
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (candidate(entries_[i]) && entries_[i].width == width && entries_[i].height == height)
      return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const FrameRateInfo& e = entries_[i];
    if (candidate(e) && (e.width == 0 || e.height == 0 ||
                         AreResolutionsCompatible(e.width, e.height, width, height)))
      return static_cast<int>(i);
  }
  return -1;
}

bool TessvarSource::AreResolutionsCompatible(int width, int height, int other_width,
                                             int other_height) const {
  if (width == 0 || height == 0 || other_width == 0 || other_height == 0)
    return true;
  // 64 bits: the products of two full-HD sizes times 1000 leave 32 bits.
  const int64_t a = int64_t{width} * other_height;
  const int64_t b = int64_t{height} * other_width;
  if (a + b == 0)
    return true;
  if (std::llabs(a - b) <= INT64_MAX / 1000)
    return std::llabs((a - b) * 1000 / (a + b)) <= 20;
  return std::fabs(static_cast<long double>(a - b) * 1000 / static_cast<long double>(a + b)) <
         21;
}

void TessvarSource::GetMaxCompatibleResolution(int width, int height, int& out_width,
                                               int& out_height) const {
  out_width = out_height = 0;
  for (const FrameRateInfo& e : entries_) {
    if (AreResolutionsCompatible(e.width, e.height, width, height)) {
      out_width = e.width;
      out_height = e.height;
    }
  }
}

void TessvarSource::GetClosestResolution(int width, int aspect_x, int aspect_y, int& out_width,
                                         int& out_height) const {
  out_width = out_height = 0;
  const FrameRateInfo* same_width = nullptr;
  // How far an entry's shape is from the exact aspect.
  auto off = [&](const FrameRateInfo& e) {
    return std::llabs(int64_t{e.width} * aspect_y - int64_t{e.height} * aspect_x);
  };
  for (const FrameRateInfo& e : entries_) {
    if (!AreResolutionsCompatible(e.width, e.height, aspect_x, aspect_y))
      continue;
    out_width = e.width;
    out_height = e.height;
    // A width may be offered in more than one height of the aspect: the
    // special frames are cut to whole macroblocks (640x352 beside the stream
    // size 640x360). The table is sorted by area, so the cut one comes
    // first; the one nearest the exact aspect is the stream size.
    if (e.width == width && (same_width == nullptr || off(e) < off(*same_width)))
      same_width = &e;
  }
  if (same_width != nullptr) {
    out_width = same_width->width;
    out_height = same_width->height;
  }
}

void TessvarSource::GetClosestResolution16x9(int width, int& out_width, int& out_height) const {
  GetClosestResolution(width, 16, 9, out_width, out_height);
}

void TessvarSource::GetClosestResolution4x3(int width, int& out_width, int& out_height) const {
  GetClosestResolution(width, 4, 3, out_width, out_height);
}

void TessvarSource::SetSensorSettings(const SensorInfo& mode, int& sensor_x, int& sensor_y,
                                      int& bin_x, int& bin_y, core::IniFile* settings) {
  sensor_x = mode.sensorX;
  sensor_y = mode.sensorY;
  bin_x = mode.binX;
  bin_y = mode.binY;
  if (settings != nullptr) {
    settings->Clear();
    settings->MergeSettings(mode.settings);
  }
}

void TessvarSource::GetSourceSettings(const StreamCollection& streams, int& sensor_x,
                                      int& sensor_y, int& bin_x, int& bin_y,
                                      core::IniFile* settings) const {
  sensor_x = sensor_y = 0;
  bin_x = bin_y = 1;
  const StreamDescription* stream = nullptr;
  for (tStream::Type s = tStream::kFirst; s <= tStream::kThird; ++s) {
    const StreamDescription& d = streams.video.at(s);
    if (d.getImageWidth() != 0 && d.getImageHeight() != 0) {
      stream = &d;
      break;
    }
  }
  if (stream == nullptr) {
    logger_->Warning("GetSourceSettings: unconfigured StreamCollection");
    return;
  }
  const int id = FindSettingId(*stream);
  if (id < 0 || !ValidId(id) || entries_[id].sensorModes.empty()) {
    logger_->Warning("GetSourceSettings: no matching resolution");
    return;
  }
  const std::vector<SensorInfo>& modes = entries_[id].sensorModes;
  const int rate = stream->getFramesPerKiloSecond();
  if (rate <= 0) {
    logger_->Warning("GetSourceSettings: unconfigured framerate; using %d", modes.front().fpks);
    SetSensorSettings(modes.front(), sensor_x, sensor_y, bin_x, bin_y, settings);
    return;
  }
  for (const SensorInfo& mode : modes) {
    if (HasRemainderAtMostOne(mode.fpks, rate)) {
      SetSensorSettings(mode, sensor_x, sensor_y, bin_x, bin_y, settings);
      return;
    }
  }
  logger_->Warning("GetSourceSettings: unmatched framerate %d; using %d", rate,
                   modes.front().fpks);
  SetSensorSettings(modes.front(), sensor_x, sensor_y, bin_x, bin_y, settings);
}

bool TessvarSource::GetSensorSize(int width, int height, int& sensor_x, int& sensor_y) const {
  const FrameRateInfo* entry = Find(width, height);
  if (entry == nullptr || entry->sensorModes.empty())
    return false;
  sensor_x = entry->sensorModes.front().sensorX;
  sensor_y = entry->sensorModes.front().sensorY;
  return true;
}

bool TessvarSource::FindAnalyticsFrameSize(const StreamCollection& streams, int& width,
                                           int& height) const {
  const StreamDescription& primary = streams.video.at(0);
  if (!dynamicFrameSize_ || primary.getImageWidth() == 0 || primary.getImageHeight() == 0)
    return false;
  const int id =
      findPreferedTypeId(kAnalyticsFrame, primary.getImageWidth(), primary.getImageHeight());
  if (id < 0)
    return false;
  width = entries_[id].width;
  height = entries_[id].height;
  return true;
}

int TessvarSource::GetSensorFramerateMilliHz(int fpks, const StreamCollection& streams) const {
  const StreamDescription* stream = &streams.video.at(0);
  if (stream->getImageWidth() == 0 || stream->getImageHeight() == 0)
    stream = &streams.video.at(1);
  if (stream->getImageWidth() > 0 && stream->getImageHeight() > 0) {
    const FrameRateInfo* entry = Find(stream->getImageWidth(), stream->getImageHeight());
    if (entry == nullptr)
      return 0;
    // Without a requested rate there is nothing to divide by: the first
    // mode, as GetSourceSettings takes for an unconfigured rate.
    if (fpks == 0)
      return entry->sensorModes.empty() ? entry->frameRate : entry->sensorModes.front().fpks;
    for (const SensorInfo& mode : entry->sensorModes) {
      if (HasRemainderAtMostOne(mode.fpks, fpks))
        return mode.fpks;
    }
    return entry->frameRate;
  }
  int rate = fpks;
  if (rate == 0)
    rate = streams.video.at(1).getFramesPerKiloSecond();
  if (rate <= 0)
    return 0;
  for (const FrameRateInfo& e : entries_) {
    if (HasRemainderAtMostOne(e.frameRate, rate))
      return e.frameRate;
  }
  return 0;
}

void TessvarSource::CreateEntry(int width, int height, int type_mask) {
  FrameRateInfo entry;
  entry.width = width;
  entry.height = height;
  entry.typeMask = type_mask;
  entries_.push_back(std::move(entry));
}

TessvarSource::FrameRateInfo* TessvarSource::Find(int width, int height) {
  for (FrameRateInfo& e : entries_) {
    if (e.width == width && e.height == height)
      return &e;
  }
  return nullptr;
}

const TessvarSource::FrameRateInfo* TessvarSource::Find(int width, int height) const {
  return const_cast<TessvarSource*>(this)->Find(width, height);
}

void TessvarSource::HandleSpecial(const std::string& key, const core::IniFile& capabilities,
                                  core::IniFile& mode_settings, int special_mask) const {
  const unsigned mask = static_cast<unsigned>(special_mask);
  for (unsigned bit = 0; bit < 32; ++bit) {
    if ((mask & (1u << bit)) == 0)
      continue;
    const std::string special = "SpecialIniSetting" + std::to_string(bit + 1);
    const std::string& value = capabilities.GetValueOrDefault(kGroup, special);
    const std::vector<std::string> parts = SplitCommas(value);
    if (parts.size() != 3) {
      logger_->Warning(
          "tavik-settings %s element \"%s\" (referenced by \"%s\") doesn't contain exactly three "
          "parameters (%s); skipping",
          kGroup, special.c_str(), key.c_str(), value.c_str());
      continue;
    }
    if (!core::IniFile::IsValidGroupName(parts[0]) || !core::IniFile::IsValidKey(parts[1])) {
      logger_->Warning(
          "tavik-settings %s element \"%s\" (referenced by \"%s\") names no valid setting (%s); "
          "skipping",
          kGroup, special.c_str(), key.c_str(), value.c_str());
      continue;
    }
    mode_settings.SetValue(parts[0], parts[1], parts[2]);
  }
}

void TessvarSource::ReadResolutionKey(const std::string& key, const std::string& value,
                                      const core::IniFile& capabilities) {
  std::size_t at = 3;  // after "Res"
  int width = 0;
  int height = 0;
  // Sizes must be positive: a table entry of no area has no use and would
  // break the aspect and area arithmetic.
  if (!ParseInt(key, at, width) || at >= key.size() || key[at] != 'x' ||
      !ParseInt(key, ++at, height) || width <= 0 || height <= 0) {
    logger_->Warning(
        "tavik-settings %s element \"%s\" doesn't begin with \"Res<width>x<height>\"; skipping",
        kGroup, key.c_str());
    return;
  }
  bool has_alt = false;
  int alt = 0;
  if (at < key.size() && key[at] == 'A') {
    has_alt = true;
    if (key.compare(at, 3, "Alt") != 0 || !ParseInt(key, at += 3, alt) || alt < 0) {
      logger_->Warning("tavik-settings %s element \"%s\" has malformed Alt value; skipping",
                       kGroup, key.c_str());
      return;
    }
  }
  const char* word = has_alt ? "SensorDim" : "Encodings";
  if (key.compare(at, std::string::npos, word) != 0) {
    logger_->Warning("tavik-settings %s element \"%s\" doesn't end with \"%s\"; skipping", kGroup,
                     key.c_str(), word);
    return;
  }
  const std::vector<std::string> parts = SplitCommas(value);
  if (has_alt) {
    if (parts.size() != 6) {
      logger_->Warning(
          "tavik-settings %s element \"%s\" doesn't contain exactly six parameters (%s); "
          "skipping",
          kGroup, key.c_str(), value.c_str());
      return;
    }
    static const char* const kNames[] = {"sensorX", "sensorY", "fpks",
                                         "binX",    "binY",    "specialMask"};
    int numbers[6] = {};
    for (int i = 0; i < 6; ++i) {
      if (!core::StringUtil::TryParse(parts[i], numbers[i]) || (i < 5 && numbers[i] <= 0)) {
        logger_->Warning("tavik-settings %s element \"%s\" %s (%s) is invalid; skipping", kGroup,
                         key.c_str(), kNames[i], parts[i].c_str());
        return;
      }
    }
    SensorInfo mode;
    mode.sensorX = numbers[0];
    mode.sensorY = numbers[1];
    mode.fpks = numbers[2];
    mode.binX = numbers[3];
    mode.binY = numbers[4];
    mode.alt = alt;
    FrameRateInfo* entry = Find(width, height);
    if (entry == nullptr) {
      CreateEntry(width, height, 0);
      entry = &entries_.back();
    }
    entry->frameRate = std::max(entry->frameRate, mode.fpks);
    entry->sensorModes.push_back(mode);
    HandleSpecial(key, capabilities, entry->sensorModes.back().settings, numbers[5]);
    return;
  }
  unsigned mask = 0;
  for (const std::string& part : parts) {
    std::string lower = part;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "jpeg") {
      mask |= 1;
    } else if (lower == "mpeg4") {
      mask |= 2;
    } else if (lower == "h264") {
      mask |= 4;
    } else if (lower == "mjpeg") {
      mask |= 8;
    } else {
      logger_->Warning(
          "tavik-settings %s element \"%s\" contains unrecognized encoding value \"%s\"; "
          "skipping",
          kGroup, key.c_str(), part.c_str());
      return;
    }
  }
  if (mask == 0)
    return;
  FrameRateInfo* entry = Find(width, height);
  if (entry == nullptr) {
    CreateEntry(width, height, 0);
    entry = &entries_.back();
  }
  entry->encoderMask = mask;
}

void TessvarSource::UpdateCapabilities(const core::IniFile& capabilities) {
  dynamicFrameSize_ =
      capabilities.GetBoolOrDefault("Analytics/DynamicFrameSize", "Enabled", true);
  limitFrameRate_ = capabilities.GetIntOrDefault(kGroup, "LimitFrameRate", 30000);
  if (capabilities.HasGroup(kGroup)) {
    entries_.clear();
    CreateEntry(640, 352, 1);
    CreateEntry(320, 176, 2);
    CreateEntry(640, 480, 1);
    CreateEntry(320, 240, 2);
    for (const auto& [key, value] : capabilities[kGroup]) {
      if (key.rfind("Res", 0) == 0) {
        ReadResolutionKey(key, value, capabilities);
      } else if (key.rfind("SpecialIniSetting", 0) == 0 || key == "LimitFrameRate") {
        // Read through the modes that refer to them, and above.
      } else {
        logger_->Warning("Unrecognized tavik-settings %s element \"%s\" found; skipping", kGroup,
                         key.c_str());
      }
    }
  }
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [](const FrameRateInfo& e) {
                                  return e.encoderMask == 0 || e.sensorModes.empty();
                                }),
                 entries_.end());
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const FrameRateInfo& a, const FrameRateInfo& b) {
                     return int64_t{a.width} * a.height < int64_t{b.width} * b.height;
                   });
}

}  // namespace tavik::vorlan
