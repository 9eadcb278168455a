#include "tavik/vorlan/lenel/VideoPropertiesHelper.h"

#include <cstdio>
#include <limits>
#include <list>

#include "lenel/CgiText.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/FrameRate.h"
#include "tavik/vorlan/ResourceCollection.h"
#include "tavik/vorlan/VideoStreamConfigurator.h"
#include "tavik/vorlan/imp/StreamConfigurationImp.h"

namespace tavik::vorlan::lenel {

namespace {

using SD = StreamDescription;
constexpr tStream::Type kPrimary = tStream::kFirst;

bool IsMpeg4OrH264(SD::tEncodingType type) {
  return type == SD::kEncodingH264 || type == SD::kEncodingMpeg4;
}

}  // namespace

VideoPropertiesHelper::VideoPropertiesHelper() = default;
VideoPropertiesHelper::~VideoPropertiesHelper() = default;

std::unique_ptr<VideoStreamConfigurator> VideoPropertiesHelper::CreateConfigurator() {
  return imp::StreamConfigurationImp::Get()->CreateStreamConfigurator(ResourceCollection::EMPTY);
}

void VideoPropertiesHelper::Reload() {
  configurator_ = CreateConfigurator();
}

VideoStreamConfigurator& VideoPropertiesHelper::GetPemberkPipeManager() const {
  if (!configurator_)
    throw osa::Exception("no stream configurator");
  return *configurator_;
}

void VideoPropertiesHelper::SaveConfiguration() {
  GetPemberkPipeManager();
  imp::StreamConfigurationImp::Get()->SaveConfiguration(configurator_);
}

StreamDescription& VideoPropertiesHelper::Primary() const {
  return GetPemberkPipeManager().streams.video.at(kPrimary);
}

void VideoPropertiesHelper::ClearStreams() {
  StreamCollection& streams = GetPemberkPipeManager().streams;
  streams.name = "Lenel";
  streams.video.at(tStream::kFirst).clear();
  streams.video.at(tStream::kSecond).clear();
}

bool VideoPropertiesHelper::IsEncodingTypeValid(const std::string& text) {
  const SD::tEncodingType type = SD::EncodingNameToType(text);
  return type != SD::kEncodingNone && type != SD::kEncodingInvalid;
}

bool VideoPropertiesHelper::IsResolutionValid(const std::string& text,
                                              ImageDimensions& dimensions) {
  const char* rest = nullptr;
  int width = 0;
  int height = 0;
  if (!ScanInt(text.c_str(), width, &rest) || *rest != 'x' || !ScanInt(rest + 1, height))
    return false;
  if (width <= 0 || height <= 0)
    return false;
  dimensions = {width, height};
  return true;
}

bool VideoPropertiesHelper::IsEncodingProfileValid(const std::string& text) {
  return text == "Baseline" || text == "Main" || text == "High";
}

bool VideoPropertiesHelper::IsFrameRatePksValid(const std::string& text, int& fpks) {
  double fps = 0.0;
  if (!ScanDecimal(text.c_str(), fps) || fps < 0.0)
    return false;
  fpks = FramesPerKiloSecond(fps);
  return true;
}

bool VideoPropertiesHelper::IsBitRateValid(const std::string& text, int& bps) {
  return ScanInt(text.c_str(), bps) && bps > 0;
}

bool VideoPropertiesHelper::IsGopValid(const std::string& text, int& gop) {
  return ScanInt(text.c_str(), gop) && gop >= 1 && gop <= 99;
}

bool VideoPropertiesHelper::IsGopStructureValid(const std::string& text) {
  return text == "IP" || text == "IBBrBP";
}

int VideoPropertiesHelper::SetEncodingType(const std::string& name) {
  Primary().setEncoding(name);
  return 1;
}

int VideoPropertiesHelper::SetEncodingType() {
  return SetEncodingType(FindEncodingOptionSupportedFromAvailable());
}

int VideoPropertiesHelper::SetResolution(const ImageDimensions& dimensions) {
  ImageDimensions best;
  if (!GetResolutionBestMatch(dimensions, best))
    return 0;
  StreamDescription& primary = Primary();
  primary.setImageWidth(best.width);
  primary.setImageHeight(best.height);
  // A new size invalidates the cached sensor setting.
  primary.setSensorSettingId(-1);
  return 1;
}

int VideoPropertiesHelper::SetEncodingProfile(const std::string& name) {
  Primary().setProfile(SD::ProfileNameToType(name));
  return 1;
}

int VideoPropertiesHelper::SetEncodingProfile() {
  if (Primary().getEncodingType() == SD::kEncodingH264)
    Primary().setProfile(SD::kProfileBaseline);
  return 1;
}

int VideoPropertiesHelper::SetFramesPerKiloSecond(const int& fpks) {
  int found = 0;
  if (!FindFramerateOrNextSmallest(fpks, found))
    return 0;
  Primary().setFramesPerKiloSecond(found);
  return 1;
}

int VideoPropertiesHelper::SetFramesPerKiloSecond() {
  int found = 0;
  if (FindFrameRateHighestAvailable(found))
    Primary().setFramesPerKiloSecond(found);
  return 1;
}

int VideoPropertiesHelper::SetBitRate(const int& bps) {
  StreamDescription& primary = Primary();
  if (!IsMpeg4OrH264(primary.getEncodingType()))
    return 1;
  int min = 0;
  int max = 0;
  int suggested = 0;
  GetPemberkPipeManager().GetBitRateOptions(kPrimary, min, max, &suggested);
  int value = bps;
  if (value < min)
    value = min;
  if (value > max)
    value = max;
  primary.setBitsPerSecond(value);
  return 1;
}

int VideoPropertiesHelper::SetBitRate() {
  StreamDescription& primary = Primary();
  if (!IsMpeg4OrH264(primary.getEncodingType()))
    return 1;
  int min = 0;
  int max = 0;
  int suggested = 0;
  GetPemberkPipeManager().GetBitRateOptions(kPrimary, min, max, &suggested);
  primary.setBitsPerSecond(suggested);
  return 1;
}

int VideoPropertiesHelper::SetGop(const int& gop) {
  Primary().setGop(gop);
  return 1;
}

int VideoPropertiesHelper::SetGop() {
  StreamDescription& primary = Primary();
  if (!IsMpeg4OrH264(primary.getEncodingType()))
    return 1;
  int min = 0;
  int max = 0;
  int suggested = 0;
  GetPemberkPipeManager().GetGopOptions(kPrimary, min, max, &suggested);
  primary.setGop(suggested);
  return 1;
}

int VideoPropertiesHelper::SetGopStructure(const std::string& name) {
  Primary().setGopStructure(SD::GopStructureNameToType(name));
  return 1;
}

int VideoPropertiesHelper::SetGopStructure() {
  if (Primary().getEncodingType() == SD::kEncodingH264)
    Primary().setGopStructure(SD::kGopIP);
  return 1;
}

std::string VideoPropertiesHelper::FindEncodingOptionSupportedFromAvailable() const {
  std::list<std::string> offered;
  GetPemberkPipeManager().GetEncodingOptions(kPrimary, offered);
  for (const char* preferred : {"H264", "MPEG4"}) {
    for (const std::string& name : offered) {
      if (name == preferred)
        return name;
    }
  }
  return "";
}

bool VideoPropertiesHelper::GetResolutionBestMatch(const ImageDimensions& wanted,
                                                   ImageDimensions& best) const {
  std::list<VideoStreamConfigurator::tDim> offered;
  GetPemberkPipeManager().GetImageDimensionOptions(kPrimary, offered);
  bool found = false;
  long long best_distance = std::numeric_limits<long long>::max();
  for (const auto& size : offered) {
    // In 64 bits: a requested size near the int range must not overflow.
    const long long dw = static_cast<long long>(size.width) - wanted.width;
    const long long dh = static_cast<long long>(size.height) - wanted.height;
    const long long distance = dw * dw + dh * dh;
    if (!found || distance < best_distance) {
      best = {size.width, size.height};
      best_distance = distance;
      found = true;
    }
  }
  return found;
}

bool VideoPropertiesHelper::FindFramerateOrNextSmallest(int fpks, int& found) const {
  std::list<int> offered;
  GetPemberkPipeManager().GetFrameRateOptions(kPrimary, offered);
  for (int rate : offered) {
    if (IsFoundOrSmaller(rate, fpks)) {
      found = rate;
      return true;
    }
  }
  return false;
}

bool VideoPropertiesHelper::FindFrameRateHighestAvailable(int& found) const {
  std::list<int> offered;
  GetPemberkPipeManager().GetFrameRateOptions(kPrimary, offered);
  if (offered.empty())
    return false;
  found = offered.front();
  return true;
}

std::string VideoPropertiesHelper::FormatFrameRate(int fpks) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(static_cast<float>(fpks) / 1000.0F));
  return text;
}

void VideoPropertiesHelper::PrintStreamsConfiguration() const {
  const StreamDescription& primary = Primary();
  std::printf(
      "Resolution=%dx%d\nFrameRate=%s\nBitRate=%d\nEncoding=%s\nProfile=%s\nGop=%d\n"
      "GopStructure=%s\n",
      primary.getImageWidth(), primary.getImageHeight(),
      FormatFrameRate(primary.getFramesPerKiloSecond()).c_str(), primary.getBitsPerSecond(),
      primary.getEncoding().c_str(), SD::ProfileTypeToName(primary.getProfile()).c_str(),
      primary.getGop(), SD::GopStructureTypeToName(primary.getGopStructure()).c_str());
  std::fflush(stdout);
}

}  // namespace tavik::vorlan::lenel
