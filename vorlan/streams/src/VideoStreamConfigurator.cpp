#include "tavik/vorlan/VideoStreamConfigurator.h"

#include <algorithm>

#include "tavik/core/Logger.h"
#include "tavik/vorlan/OptionsEliminator.h"
#include "tavik/vorlan/PipeMgrComponentCollection.h"

namespace tavik::vorlan {

namespace {

using SD = StreamDescription;
using Eliminator = VideoStreamConfigurator::OptionsEliminator;

const char* const kRateControlNames[] = {"VBR", "CVBR", "CBR"};
const int kFullFrameRates[] = {30000, 25000, 15000, 12500, 10000, 8333, 7500,
                               6000,  5000,  3000,  2500,  2000,  1000};

}  // namespace

std::atomic<unsigned long> VideoStreamConfigurator::leaf_checks_{0};

VideoStreamConfigurator::VideoStreamConfigurator(
    streamconfiguration::PipeMgrComponentCollection* components,
    const ResourceCollection& base_usage)
    : baseUsage_(base_usage),
      logger_(core::Logger::GetLogger("VideoStreamConfigurator")),
      resourceModel_(components->GetResourceModel()),
      frameSource_(components->GetFrameSource()) {
  const char* const kUrls[3][2] = {{"rtsp://localhost/stream1m", "rtsp://localhost/stream1"},
                                   {"rtsp://localhost/stream2m", "rtsp://localhost/stream2"},
                                   {"liveview.jpg", "liveview.jpg"}};
  const int kAudioUrls[3] = {0, 1, 0};
  for (int i = 0; i < 3; ++i) {
    streams.video.at(i).setRtspMulticastUrl(kUrls[i][0]);
    streams.video.at(i).setRtspUnicastUrl(kUrls[i][1]);
    streams.audio.at(i).setRtspMulticastUrl(kUrls[kAudioUrls[i]][0]);
    streams.audio.at(i).setRtspUnicastUrl(kUrls[kAudioUrls[i]][1]);
  }
}

VideoStreamConfigurator::~VideoStreamConfigurator() = default;

int VideoStreamConfigurator::GetMaxFrameRate(const StreamCollection& c) const {
  return std::min(frameSource_->GetMaxFrameRateForStream(c.video.at(0)),
                  frameSource_->GetMaxFrameRateForStream(c.video.at(1)));
}

bool VideoStreamConfigurator::AreResolutionsCompatible(int w1, int h1, int w2, int h2,
                                                       bool log) const {
  if (w1 == 0 || h1 == 0)
    return true;
  if (!frameSource_->AreResolutionsCompatible(w1, h1, w2, h2)) {
    if (log)
      logger_->Error("AreResolutionsCompatible FAIL: Aspect ratios do not match (%d, %d) x (%d, %d)",
                     w1, h1, w2, h2);
    return false;
  }
  if (resourceModel_->AreResolutionsCompatible(w1, h1, w2, h2, log))
    return true;
  if (log)
    logger_->Error("Resource model determined there wasn't enough network bandwidth to support "
                   "resolutions");
  return false;
}

int VideoStreamConfigurator::testDimensions(const StreamCollection& c, tStream::Type type, int id,
                                            bool log) const {
  if (id < 0) {
    if (log)
      logger_->Error("testDimensions FAIL:  Invalid id of %d", id);
    return kInvalid;
  }
  const StreamDescription& stream = c.video.at(type);
  const StreamDescription& primary = c.video.at(0);
  const int max = frameSource_->GetFrameRateMilliHz(id);
  if (stream.getFramesPerKiloSecond() > max || primary.getFramesPerKiloSecond() > max) {
    if (log)
      logger_->Error("testDimensions FAIL: fpks(%d) or fpks(%d) > max(%d) --> Illegal",
                     stream.getFramesPerKiloSecond(), primary.getFramesPerKiloSecond(), max);
    return kInvalid;
  }
  if (!frameSource_->DoesEncoderSupportResolution(stream.getEncodingType(), id)) {
    if (log)
      logger_->Error(
          "testDimensions FAIL: Framesource does not support resolution --> illegal "
          "configuration");
    return kInvalid;
  }
  const int w = frameSource_->GetWidth(id);
  const int h = frameSource_->GetHeight(id);
  bool compatible = true;
  if (type == tStream::kFirst) {
    const StreamDescription& secondary = c.video.at(1);
    compatible =
        AreResolutionsCompatible(w, h, secondary.getImageWidth(), secondary.getImageHeight(), log);
  } else if (type == tStream::kSecond) {
    compatible =
        AreResolutionsCompatible(primary.getImageWidth(), primary.getImageHeight(), w, h, log);
  }
  if (!compatible) {
    if (log)
      logger_->Error("testDimensions FAIL: Resolutions are not compatible");
    return kInvalid;
  }
  return kValid;
}

int VideoStreamConfigurator::testFrameRate(const StreamCollection& c, tStream::Type type,
                                           int max_fps, int fps, bool log) const {
  if (max_fps < fps) {
    if (log)
      logger_->Error("testFrameRate FAIL:  maxFrameRate(%d) < frameRate(%d)", max_fps, fps);
    return kInvalid;
  }
  const int minimum = resourceModel_->GetMinFramerateKhzForBframes();
  if (c.video.at(type).getGopStructure() == SD::kGopIBBrBP && fps < minimum) {
    if (log)
      logger_->Error("testFrameRate FAIL: framerate(%d) < BFrame minimum (%d)", fps, minimum);
    return kInvalid;
  }
  return kValid;
}

int VideoStreamConfigurator::testEncoder(const StreamCollection& c, tStream::Type type,
                                         SD::tEncodingType encoding, bool log) const {
  const StreamDescription& stream = c.video.at(type);
  if (stream.getImageWidth() == 0 || stream.getImageHeight() == 0)
    return kValid;
  const int id = frameSource_->FindSettingId(stream);
  if (id < 0) {
    if (log)
      logger_->Error("testEncoder FAIL:  invalid id of %d", id);
    return kInvalid;
  }
  if (!frameSource_->DoesEncoderSupportResolution(encoding, id)) {
    if (log)
      logger_->Error("testEncoder FAIL: Encoder does not support resolution");
    return kInvalid;
  }
  if (type == tStream::kThird && encoding != SD::kEncodingJpeg) {
    if (log)
      logger_->Error("testEncoder FAIL: quickview must be Mjpeg");
    return kInvalid;
  }
  return kValid;
}

int VideoStreamConfigurator::testSigningOptions(const StreamCollection& c,
                                                tStream::Type type) const {
  const SD::tEncodingType e = c.video.at(type).getEncodingType();
  return e == SD::kEncodingNone || e == SD::kEncodingMpeg4 || e == SD::kEncodingH264 ? kValid
                                                                                    : kInvalid;
}

int VideoStreamConfigurator::CheckHwConfiguration(const StreamCollection& c, bool log) const {
  const int max = GetMaxFrameRate(c);
  for (tStream::Type type = tStream::kFirst; type <= tStream::kThird; ++type) {
    const StreamDescription& stream = c.video.at(type);
    const int rate = stream.getFramesPerKiloSecond();
    if (rate == 0)
      continue;
    int e = testDimensions(c, type, frameSource_->FindSettingId(stream), log);
    if (e != 0) {
      if (log)
        logger_->Error("CheckHwConfiguration FAIL: testDimensions*%d) returned %d", type, e);
      return e;
    }
    e = testFrameRate(c, type, max, rate, log);
    if (e != 0) {
      if (log)
        logger_->Error("CheckHwConfiguration FAIL:  testFrameRate(%d, max: %d framerate: %d) "
                       "returns %d",
                       type, max, rate, e);
      return e;
    }
    e = testEncoder(c, type, stream.getEncodingType(), log);
    if (e != 0) {
      if (log)
        logger_->Error("CheckHwConfiguration FAIL: testEncoder(%d) returns %d", type, e);
      return e;
    }
  }
  return kValid;
}

int VideoStreamConfigurator::CheckConfigurationCompleted(const StreamCollection& c) {
  for (const StreamDescription& stream : c.video) {
    if (stream.isPartiallyConfigured() && !stream.isConfigured())
      return kIncomplete;
  }
  return kValid;
}

int VideoStreamConfigurator::CheckStreamsConfigured(const StreamCollection& c,
                                                    ResourceCollection& usage, bool log) const {
  const int e = CheckHwConfiguration(c, log);
  if (e != 0) {
    usage = ResourceCollection();
    if (log)
      logger_->Error("CheckStreamsConfigured FAIL: CheckHwConfiguration returns %d", e);
    return e;
  }
  int r = resourceModel_->CheckResources(c, baseUsage_, usage, log);
  if (r == 0) {
    r = CheckConfigurationCompleted(c);
    if (r != 0 && log)
      logger_->Error("CheckStreamsConfigured:  FAIL: CheckConfigurationCompleted returned %d", r);
    return r;
  }
  if (log)
    logger_->Error("CheckStreamsConfigured FAIL: CheckResources returned %s",
                   usage.GetDebugString().c_str());
  return r;
}

int VideoStreamConfigurator::CheckStreamsConfigured(const StreamCollection& c) const {
  ResourceCollection scratch;
  return CheckStreamsConfigured(c, scratch, false);
}

bool VideoStreamConfigurator::IsReadyToSave(const StreamCollection& c) const {
  if (!c.video.at(0).isFullySpecified())
    return false;
  for (int i : {1, 2}) {
    const StreamDescription& s = c.video.at(i);
    if (s.isPartiallyConfigured() && !s.isFullySpecified())
      return false;
  }
  return true;
}

bool VideoStreamConfigurator::AdjustQuickViewAspectRatio(StreamCollection& c) const {
  StreamDescription& quick = c.video.at(2);
  const StreamDescription& primary = c.video.at(0);
  if (quick.getImageWidth() == 0 || quick.getImageHeight() == 0 || primary.getImageWidth() == 0 ||
      primary.getImageHeight() == 0)
    return true;
  const int id = frameSource_->findPreferedTypeId(IFrameSource::kQuickViewFrame,
                                                  primary.getImageWidth(),
                                                  primary.getImageHeight());
  if (id == -1)
    return false;
  quick.setImageWidth(frameSource_->GetWidth(id));
  quick.setImageHeight(frameSource_->GetHeight(id));
  quick.setSensorSettingId(-1);
  return true;
}

bool VideoStreamConfigurator::ConfigureAllMinimums(StreamCollection& c, bool set_encodings) const {
  for (tStream::Type type = tStream::kFirst; type <= tStream::kSecond; ++type) {
    StreamDescription& stream = c.video.at(type);
    if (stream.getImageWidth() != 0 && stream.getImageHeight() != 0) {
      AdjustQuickViewAspectRatio(c);
    } else {
      Eliminator eliminator(*this, c);
      StreamDescription& work = eliminator.working.video.at(type);
      bool found = false;
      for (unsigned id : eliminator.options.at(type).sensorSettings) {
        const int w = frameSource_->GetWidth(static_cast<int>(id));
        const int h = frameSource_->GetHeight(static_cast<int>(id));
        work.setImageWidth(w);
        work.setImageHeight(h);
        work.setSensorSettingId(-1);
        if (eliminator.TestOptions(tStream::kFirst, false, Eliminator::EncodingTag())) {
          stream.setImageWidth(w);
          stream.setImageHeight(h);
          stream.setSensorSettingId(-1);
          found = true;
          break;
        }
      }
      if (!found)
        return false;
    }
    if (stream.getFramesPerKiloSecond() == 0) {
      Eliminator eliminator(*this, c);
      StreamDescription& work = eliminator.working.video.at(type);
      bool found = false;
      for (int rate : eliminator.options.at(type).frameRates) {
        work.setFramesPerKiloSecond(rate);
        if (eliminator.TestOptions(tStream::kFirst, false, Eliminator::EncodingTag())) {
          stream.setFramesPerKiloSecond(rate);
          found = true;
          break;
        }
      }
      if (!found)
        return false;
    }
  }
  if (!set_encodings)
    return true;
  for (tStream::Type type = tStream::kFirst; type <= tStream::kSecond; ++type) {
    if (c.video.at(type).getEncodingType() != SD::kEncodingNone)
      continue;
    std::list<std::string> names;
    GetEncodingOptions(type, names);
    if (names.empty())
      return false;
    c.video.at(type).setEncoding(names.front());
  }
  return true;
}

int VideoStreamConfigurator::CheckStreams(ResourceCollection& usage, bool log) const {
  StreamCollection copy = streams;
  if (!ConfigureAllMinimums(copy, true)) {
    if (log)
      logger_->Error("CheckStreams FAIL:  could not configure minimums");
    return kInvalid;
  }
  return CheckStreamsConfigured(copy, usage, log);
}

int VideoStreamConfigurator::PrepareForSave(ResourceCollection& usage, bool log) {
  if (!IsReadyToSave(streams)) {
    if (log)
      logger_->Error("PrepareForSave FAIL:  Not ready to save streams");
    return kNotReady;
  }
  AdjustQuickViewAspectRatio(streams);
  if (CheckHwConfiguration(streams, log) != 0) {
    if (log)
      logger_->Error("PrepareForSave FAIL:  CheckHwConfiguration failed");
    return kInvalid;
  }
  StreamCollection copy = streams;
  if (!copy.video.at(1).isConfigured())
    ConfigureAllMinimums(copy, true);
  ResourceCollection total;
  if (resourceModel_->CheckResources(copy, baseUsage_, total, log) != 0) {
    if (log)
      logger_->Error("PrepareForSave FAIL:  CheckResources failed");
    logger_->Information("Vorlan: PrepareForSave(): Insufficient Resources ");
    return kInsufficientResources;
  }
  usage.cpu = total.cpu - baseUsage_.cpu;
  usage.ipipe = total.ipipe - baseUsage_.ipipe;
  usage.bw = total.bw - baseUsage_.bw;
  usage.coproc = total.coproc - baseUsage_.coproc;
  usage.cmem = total.cmem - baseUsage_.cmem;
  usage.dsp = total.dsp - baseUsage_.dsp;
  return kValid;
}

void VideoStreamConfigurator::AdjustBitrates() {
  for (tStream::Type type = tStream::kSecond; type >= tStream::kFirst; --type) {
    StreamDescription& stream = streams.video.at(type);
    const int old = stream.getBitsPerSecond();
    if (old == 0)
      continue;
    int min = 0;
    int max = 0;
    GetBitRateOptions(type, min, max, nullptr);
    int adjusted = old;
    if (old < min)
      adjusted = min;
    else if (old > max)
      adjusted = max;
    if (adjusted != old) {
      logger_->Information("Adjusting stream %d bitrate from %d to %d", type, old, adjusted);
      stream.setBitsPerSecond(adjusted);
    }
  }
}

void VideoStreamConfigurator::GetEncodingOptions(tStream::Type type,
                                                 std::list<std::string>& out) const {
  out.clear();
  Eliminator e(*this);
  Eliminator::StreamOptions& o = e.options.at(type);
  if (!o.encodingsEvaluated) {
    StreamDescription& s = e.working.video.at(type);
    const std::string previous = s.getEncoding();
    const SD::tEncodingType current = s.getEncodingType();
    for (SD::tEncodingType candidate : o.encodings) {
      if (testEncoder(e.working, type, candidate, false) != 0)
        continue;
      s.setEncodingType(candidate);
      if (e.TestOptions(tStream::kFirst, candidate == current, Eliminator::EncodingTag()))
        o.permittedEncodings.push_back(candidate);
    }
    s.setEncoding(previous);
    o.encodingsEvaluated = true;
  }
  for (SD::tEncodingType encoding : o.permittedEncodings)
    out.push_back(SD::EncodingTypeToName(encoding));
}

void VideoStreamConfigurator::GetFullEncodingOptions(tStream::Type,
                                                     std::list<std::string>& out) const {
  out = {"H264", "JPEG", "MJPEG"};
}

void VideoStreamConfigurator::GetFrameRateOptions(tStream::Type type, std::list<int>& out) const {
  out.clear();
  Eliminator e(*this);
  Eliminator::StreamOptions& o = e.options.at(type);
  if (!o.frameRatesEvaluated) {
    StreamDescription& s = e.working.video.at(type);
    const int previous = s.getFramesPerKiloSecond();
    const int max = GetMaxFrameRate(e.working);
    for (int candidate : o.frameRates) {
      if (testFrameRate(e.working, type, max, candidate, false) != 0)
        continue;
      s.setFramesPerKiloSecond(candidate);
      if (e.TestOptions(tStream::kFirst, candidate == previous, Eliminator::EncodingTag()))
        o.permittedFrameRates.push_front(candidate);
    }
    s.setFramesPerKiloSecond(previous);
    o.frameRatesEvaluated = true;
  }
  out = o.permittedFrameRates;
}

void VideoStreamConfigurator::GetFullFrameRateOptions(tStream::Type, std::list<int>& out) const {
  out.assign(std::begin(kFullFrameRates), std::end(kFullFrameRates));
}

void VideoStreamConfigurator::GetImageDimensionOptions(tStream::Type type,
                                                       std::list<tDim>& out) const {
  out.clear();
  Eliminator e(*this);
  Eliminator::StreamOptions& o = e.options.at(type);
  if (!o.sensorSettingsEvaluated) {
    StreamDescription& s = e.working.video.at(type);
    const int previous_w = s.getImageWidth();
    const int previous_h = s.getImageHeight();
    {
      Eliminator::SettingRestorer restorer(*this, s, Eliminator::ResolutionTag());
      for (unsigned id : o.sensorSettings) {
        if (testDimensions(e.working, type, static_cast<int>(id), false) != 0)
          continue;
        const int w = frameSource_->GetWidth(static_cast<int>(id));
        const int h = frameSource_->GetHeight(static_cast<int>(id));
        s.setImageWidth(w);
        s.setImageHeight(h);
        s.setSensorSettingId(-1);
        const bool current = w == previous_w && h == previous_h;
        if (e.TestOptions(tStream::kFirst, current, Eliminator::EncodingTag()))
          o.permittedSensorSettings.push_front(id);
      }
    }
    // A size outside the table is put back as it was.
    s.setImageWidth(previous_w);
    s.setImageHeight(previous_h);
    s.setSensorSettingId(-1);
    o.sensorSettingsEvaluated = true;
  }
  for (unsigned id : o.permittedSensorSettings)
    out.push_back({frameSource_->GetWidth(static_cast<int>(id)),
                   frameSource_->GetHeight(static_cast<int>(id))});
}

void VideoStreamConfigurator::GetFullImageDimensionOptions(tStream::Type,
                                                           std::list<tDim>& out) const {
  out.clear();
  for (int id = frameSource_->GetNextId(-1); id >= 0; id = frameSource_->GetNextId(id))
    out.push_back({frameSource_->GetWidth(id), frameSource_->GetHeight(id)});
}

void VideoStreamConfigurator::GetProfileOptions(tStream::Type type,
                                                std::list<std::string>& out) const {
  out.clear();
  Eliminator e(*this);
  Eliminator::StreamOptions& o = e.options.at(type);
  if (!o.profilesEvaluated) {
    StreamDescription& s = e.working.video.at(type);
    const SD::tProfileType previous = s.getProfile();
    for (SD::tProfileType candidate : o.profiles) {
      if (candidate == SD::kProfileBaseline && s.getGopStructure() == SD::kGopIBBrBP)
        continue;
      s.setProfile(candidate);
      if (e.TestOptions(tStream::kFirst, candidate == previous, Eliminator::EncodingTag()))
        o.permittedProfiles.push_back(candidate);
    }
    s.setProfile(previous);
    o.profilesEvaluated = true;
  }
  for (SD::tProfileType profile : o.permittedProfiles)
    out.push_back(SD::ProfileTypeToName(profile));
}

void VideoStreamConfigurator::GetFullProfileOptions(tStream::Type,
                                                    std::list<std::string>& out) const {
  out = {"Baseline", "Main", "High"};
}

void VideoStreamConfigurator::GetGopStructureOptions(tStream::Type type,
                                                     std::list<std::string>& out) const {
  out.clear();
  Eliminator e(*this);
  Eliminator::StreamOptions& o = e.options.at(type);
  if (!o.gopStructuresEvaluated) {
    StreamDescription& s = e.working.video.at(type);
    const SD::tGopStructType previous = s.getGopStructure();
    const int minimum = resourceModel_->GetMinFramerateKhzForBframes();
    for (SD::tGopStructType candidate : o.gopStructures) {
      if (candidate == SD::kGopIBBrBP &&
          (s.getProfile() == SD::kProfileBaseline ||
           (s.getFramesPerKiloSecond() != 0 && s.getFramesPerKiloSecond() < minimum)))
        continue;
      s.setGopStructure(candidate);
      if (e.TestOptions(tStream::kFirst, candidate == previous, Eliminator::EncodingTag()))
        o.permittedGopStructures.push_back(candidate);
    }
    s.setGopStructure(previous);
    o.gopStructuresEvaluated = true;
  }
  for (SD::tGopStructType structure : o.permittedGopStructures)
    out.push_back(SD::GopStructureTypeToName(structure));
}

void VideoStreamConfigurator::GetFullGopStructureOptions(tStream::Type,
                                                         std::list<std::string>& out) const {
  out = {"IP"};
}

void VideoStreamConfigurator::GetRateControlOptions(tStream::Type,
                                                    std::list<std::string>& out) const {
  out.assign(std::begin(kRateControlNames), std::end(kRateControlNames));
}

void VideoStreamConfigurator::GetFullRateControlOptions(tStream::Type,
                                                        std::list<std::string>& out) const {
  out.assign(std::begin(kRateControlNames), std::end(kRateControlNames));
}

void VideoStreamConfigurator::GetImageProcessingOptions(tStream::Type type,
                                                        std::list<std::string>& out) const {
  out.clear();
  Eliminator e(*this);
  Eliminator::StreamOptions& o = e.options.at(type);
  if (!o.imageProcessingEvaluated) {
    StreamDescription& s = e.working.video.at(type);
    const std::string primary_mode = e.working.video.at(0).getImageProcessing();
    const std::string previous = s.getImageProcessing();
    {
      Eliminator::SettingRestorer restorer(*this, s, Eliminator::ImageProcessingTag());
      for (const std::string& candidate : o.imageProcessing) {
        if (type != tStream::kFirst && candidate != primary_mode)
          continue;
        s.setImageProcessing(candidate);
        if (e.TestOptions(tStream::kFirst, candidate == previous, Eliminator::EncodingTag()))
          o.permittedImageProcessing.push_back(candidate);
      }
    }
    o.imageProcessingEvaluated = true;
  }
  out = o.permittedImageProcessing;
}

void VideoStreamConfigurator::GetFullImageProcessingOptions(tStream::Type,
                                                            std::list<std::string>& out) const {
  out = resourceModel_->GetImageProcessingOptions();
}

void VideoStreamConfigurator::GetStreamSigningOptions(tStream::Type type,
                                                      std::list<int>& out) const {
  out = {0};
  Eliminator e(*this);
  Eliminator::StreamOptions& o = e.options.at(type);
  if (!o.signingEvaluated) {
    if (testSigningOptions(e.working, type) == 0) {
      StreamDescription& s = e.working.video.at(type);
      const bool previous = s.getCastrelSigning();
      s.setCastrelSigning(true);
      if (e.TestOptions(tStream::kFirst, previous, Eliminator::EncodingTag()))
        o.signingPossible = true;
      s.setCastrelSigning(previous);
    }
    o.signingEvaluated = true;
  }
  if (o.signingPossible)
    out.push_back(1);
}

void VideoStreamConfigurator::GetFullStreamSigningOptions(tStream::Type,
                                                          std::list<int>& out) const {
  out = {0, 1};
}

template <class Tag>
void VideoStreamConfigurator::GetMinMaxOptions(tStream::Type type, int& min, int& max,
                                               int* suggested_out) const {
  Eliminator e(*this);
  StreamDescription& s = e.working.video.at(type);
  int step = 1;
  int suggested = 0;
  bool ok = false;
  if constexpr (std::is_same_v<Tag, Eliminator::GopTag>)
    ok = resourceModel_->GetGopRange(s, min, max, step, suggested);
  else
    ok = resourceModel_->GetBitRateRange(s, min, max, step, suggested);
  if (ok) {
    const int safe_step = step > 0 ? step : 1;
    Eliminator::MinMaxConfigurationHandler<Tag> handler(&s, min, max / safe_step, suggested, 0,
                                                        safe_step);
    e.handler = &handler;
    e.TestOptions(tStream::kFirst, false, Eliminator::EncodingTag());
    e.handler = nullptr;
    min = handler.low();
    max = std::max(handler.low(), handler.highSteps() * safe_step);
  }
  if (suggested_out != nullptr)
    *suggested_out = suggested < min ? min : std::min(suggested, max);
}

void VideoStreamConfigurator::GetGopOptions(tStream::Type type, int& min, int& max,
                                            int* suggested_out) const {
  GetMinMaxOptions<Eliminator::GopTag>(type, min, max, suggested_out);
}

void VideoStreamConfigurator::GetBitRateOptions(tStream::Type type, int& min, int& max,
                                                int* suggested_out) const {
  GetMinMaxOptions<Eliminator::BitrateTag>(type, min, max, suggested_out);
}

void VideoStreamConfigurator::GetFullGopOptions(int& min, int& max, int* suggested_out) const {
  StreamDescription stream(tMedia::kVideo, tStream::kFirst);
  stream.setEncodingType(SD::kEncodingH264);
  int step = 0;
  int suggested = 0;
  resourceModel_->GetGopRange(stream, min, max, step, suggested);
  if (suggested_out != nullptr)
    *suggested_out = suggested;
}

void VideoStreamConfigurator::GetFullBitRateOptions(SD::tEncodingType encoding, int& min, int& max,
                                                    int* suggested_out) const {
  StreamDescription stream(tMedia::kVideo, tStream::kFirst);
  stream.setEncodingType(encoding);
  int step = 0;
  int suggested = 0;
  resourceModel_->GetBitRateRange(stream, min, max, step, suggested);
  if (suggested_out != nullptr)
    *suggested_out = suggested;
}

}  // namespace tavik::vorlan
