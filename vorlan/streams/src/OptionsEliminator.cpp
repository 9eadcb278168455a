#include "tavik/vorlan/OptionsEliminator.h"

#include <algorithm>

#include "tavik/vorlan/IFrameSource.h"
#include "tavik/vorlan/IPipeResourceModel.h"

namespace tavik::vorlan {

namespace {

using SD = StreamDescription;
using Eliminator = VideoStreamConfigurator::OptionsEliminator;

}  // namespace

Eliminator::OptionsEliminator(const VideoStreamConfigurator& c)
    : OptionsEliminator(c, c.streams) {}

Eliminator::OptionsEliminator(const VideoStreamConfigurator& c, const StreamCollection& collection)
    : configurator(c), working(collection), options(3), logger(c.getLogger()) {
  static const int kRates[] = {30000, 25000, 15000, 12500, 10000, 8333, 7500,
                               6000,  5000,  3000,  2500,  2000,  1000};
  const std::list<std::string> processing = c.resourceModel()->GetImageProcessingOptions();
  std::list<unsigned> ids;
  for (int id = c.frameSource()->GetNextId(-1); id >= 0; id = c.frameSource()->GetNextId(id))
    ids.push_back(static_cast<unsigned>(id));
  for (StreamOptions& o : options) {
    o.encodings = {SD::kEncodingH264, SD::kEncodingJpeg, SD::kEncodingMjpeg};
    for (int rate : kRates)
      o.frameRates.push_front(rate);
    o.sensorSettings = ids;
    o.imageProcessing = processing;
    o.gopStructures = {SD::kGopIP};
    o.profiles = {SD::kProfileBaseline, SD::kProfileMain, SD::kProfileHigh};
    o.rateControls = {SD::kRateVbr, SD::kRateCvbr, SD::kRateCbr};
  }
}

Eliminator::~OptionsEliminator() = default;

bool Eliminator::TestOptions(tStream::Type type, bool probe, const EncodingTag&) {
  StreamDescription& s = working.video.at(type);
  if (s.getEncodingType() != SD::kEncodingNone)
    return TestOptions(type, probe, FramerateTag());
  for (SD::tEncodingType candidate : options.at(type).encodings) {
    if (configurator.testEncoder(working, type, candidate, false) != 0)
      continue;
    s.setEncodingType(candidate);
    const bool ok = TestOptions(type, probe, FramerateTag());
    s.setEncodingType(SD::kEncodingNone);
    if (ok)
      return true;
  }
  return false;
}

bool Eliminator::TestOptions(tStream::Type type, bool probe, const FramerateTag&) {
  StreamDescription& s = working.video.at(type);
  if (s.getFramesPerKiloSecond() != 0)
    return TestOptions(type, probe, ResolutionTag());
  const int max = configurator.GetMaxFrameRate(working);
  for (int candidate : options.at(type).frameRates) {
    if (configurator.testFrameRate(working, type, max, candidate, false) != 0)
      continue;
    s.setFramesPerKiloSecond(candidate);
    const bool ok = TestOptions(type, probe, ResolutionTag());
    s.setFramesPerKiloSecond(0);
    if (ok)
      return true;
  }
  return false;
}

bool Eliminator::TestOptions(tStream::Type type, bool probe, const ResolutionTag&) {
  StreamDescription& s = working.video.at(type);
  if (s.getImageWidth() != 0 && s.getImageHeight() != 0)
    return ProfileLevel(type, probe);
  SettingRestorer restorer(configurator, s, ResolutionTag());
  IFrameSource* source = configurator.frameSource();
  for (unsigned id : options.at(type).sensorSettings) {
    if (configurator.testDimensions(working, type, static_cast<int>(id), false) != 0)
      continue;
    s.setImageWidth(source->GetWidth(static_cast<int>(id)));
    s.setImageHeight(source->GetHeight(static_cast<int>(id)));
    s.setSensorSettingId(-1);
    if (ProfileLevel(type, probe))
      return true;
  }
  return false;
}

bool Eliminator::ProfileLevel(tStream::Type type, bool probe) {
  StreamDescription& s = working.video.at(type);
  const bool searchable =
      (s.getEncodingType() == SD::kEncodingH264 || s.getEncodingType() == SD::kEncodingNone) &&
      (s.getProfile() == SD::kProfileUnset || s.getProfile() == SD::kProfileInvalid);
  if (!searchable)
    return SigningThenNext(type, probe);
  const SD::tProfileType previous = s.getProfile();
  for (SD::tProfileType candidate : options.at(type).profiles) {
    if (candidate == SD::kProfileBaseline && s.getGopStructure() == SD::kGopIBBrBP)
      continue;
    s.setProfile(candidate);
    const bool ok = SigningThenNext(type, probe);
    s.setProfile(previous);
    if (ok)
      return true;
  }
  return false;
}

bool Eliminator::SigningThenNext(tStream::Type type, bool probe) {
  StreamDescription& s = working.video.at(type);
  StreamOptions& o = options.at(type);
  if (probe && !o.signingPossible && !s.getCastrelSigning()) {
    s.setCastrelSigning(true);
    const bool ok = NextStream(type, true);
    s.setCastrelSigning(false);
    if (ok) {
      o.signingPossible = true;
      return true;
    }
  }
  return NextStream(type, probe);
}

bool Eliminator::NextStream(tStream::Type type, bool probe) {
  tStream::Type next = type;
  ++next;
  if (next <= tStream::kThird)
    return TestOptions(next, probe, EncodingTag());
  return LeafCheck();
}

bool Eliminator::LeafCheck() {
  VideoStreamConfigurator::leaf_checks_.fetch_add(1, std::memory_order_relaxed);
  configurator.AdjustQuickViewAspectRatio(working);
  if (handler != nullptr)
    return handler->HandleConfiguration(configurator, working);
  const int result = configurator.CheckStreamsConfigured(working);
  return result == VideoStreamConfigurator::kValid ||
         result == VideoStreamConfigurator::kIncomplete;
}

Eliminator::SettingRestorer::SettingRestorer(const VideoStreamConfigurator& c,
                                             StreamDescription& stream, const ResolutionTag&)
    : configurator_(c), stream_(stream), resolution_(true),
      settingId_(c.frameSource()->FindSettingId(stream)) {}

Eliminator::SettingRestorer::SettingRestorer(const VideoStreamConfigurator& c,
                                             StreamDescription& stream,
                                             const ImageProcessingTag&)
    : configurator_(c), stream_(stream), resolution_(false),
      imageProcessing_(stream.getImageProcessing()) {}

Eliminator::SettingRestorer::~SettingRestorer() {
  if (!resolution_) {
    stream_.setImageProcessing(imageProcessing_);
    return;
  }
  if (settingId_ < 0) {
    stream_.setImageWidth(0);
    stream_.setImageHeight(0);
  } else {
    stream_.setImageWidth(configurator_.frameSource()->GetWidth(settingId_));
    stream_.setImageHeight(configurator_.frameSource()->GetHeight(settingId_));
  }
  stream_.setSensorSettingId(-1);
}

template <class Tag>
void Eliminator::MinMaxConfigurationHandler<Tag>::SetValue(int value) {
  if constexpr (std::is_same_v<Tag, GopTag>)
    stream_->setGop(value);
  else
    stream_->setBitsPerSecond(value);
}

template <class Tag>
void Eliminator::MinMaxConfigurationHandler<Tag>::GetRange(const VideoStreamConfigurator& c,
                                                           int& min, int& max) const {
  int step = 0;
  int suggested = 0;
  if constexpr (std::is_same_v<Tag, GopTag>)
    c.resourceModel()->GetGopRange(*stream_, min, max, step, suggested);
  else
    c.resourceModel()->GetBitRateRange(*stream_, min, max, step, suggested);
}

template <class Tag>
bool Eliminator::MinMaxConfigurationHandler<Tag>::HandleConfiguration(
    const VideoStreamConfigurator& c, const StreamCollection& working) {
  if (low_ == lowest_ && highSteps_ == maxSteps_)
    return true;
  int min = 0;
  int max = 0;
  GetRange(c, min, max);
  if (min != 0 && (low_ == 0 || min < low_))
    low_ = min;
  auto feasible = [&] {
    const int result = c.CheckStreamsConfigured(working);
    return result == VideoStreamConfigurator::kValid ||
           result == VideoStreamConfigurator::kIncomplete;
  };
  if (highSteps_ != 0) {
    const int limit = std::min(max / step_, maxSteps_);
    while (highSteps_ < limit) {
      SetValue((highSteps_ + 1) * step_);
      if (!feasible())
        break;
      ++highSteps_;
    }
  } else {
    highSteps_ = std::min(max / step_, maxSteps_);
    const int h = lowest_ / step_;
    while (h < highSteps_) {
      SetValue(highSteps_ * step_);
      if (feasible())
        break;
      --highSteps_;
    }
  }
  return false;
}

template class Eliminator::MinMaxConfigurationHandler<Eliminator::GopTag>;
template class Eliminator::MinMaxConfigurationHandler<Eliminator::BitrateTag>;

}  // namespace tavik::vorlan
