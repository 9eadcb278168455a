#include "VideoLocalStorageSink.h"

#include <stdexcept>

#include "RecordingControlImpl.h"
#include "tavik/pemberk/RecordingManager.h"

namespace tavik::pemberk {

namespace {

constexpr image_data_type kH264 = IMAGELINK_FOURCC('H', '2', '6', '4');

RecordingTrack* VideoTrack() {
  try {
    return RecordingManager::instance()->_videoTrack.get();
  } catch (const std::exception&) {
    return nullptr;
  }
}

// A property the format lacks counts as 0.
int FormatInt(const BufferFormat& format, const char* name) {
  int value = 0;
  format.Get(name, value);
  return value;
}

}  // namespace

void VideoLocalStorageSink::IFrameFinder::sendBuffer(const unsigned char* data,
                                                     unsigned int length, const timeval&, bool) {
  if (sink_->iFrameSeen) {
    return;
  }
  if (vmark::rtp::H264NalParser::isNalUnitAnIFrameOrIdrFrame(data, length)) {
    sink_->iFrameSeen = true;
  } else if (!vmark::rtp::H264NalParser::isNalUnitAParamSet(data, length)) {
    ++sink_->nalsBeforeIFrame;
  }
}

VideoLocalStorageSink::VideoLocalStorageSink(PemberkEnv* env, const IPluginConfiguration& config)
    : LocalStorageSink(env, config, VideoTrack()) {
  const int control_id = config.GetIntOrDefault("control.id", 0);
  isPrimary = control_id == 0;
  nalParser = std::make_unique<vmark::rtp::H264NalParser>(nullptr,
                                                          std::make_shared<IFrameFinder>(this));
  std::lock_guard<std::mutex> lock(_recordingControlImpl->sinkMutex);
  if (isPrimary) {
    _recordingControlImpl->primaryVideoSink = this;
  } else if (control_id == 1) {
    _recordingControlImpl->secondaryVideoSink = this;
  } else {
    throw std::runtime_error("pemberk.ini configuration error");
  }
}

VideoLocalStorageSink::~VideoLocalStorageSink() {
  if (_recordingControlImpl) {
    std::lock_guard<std::mutex> lock(_recordingControlImpl->sinkMutex);
    if (isPrimary) {
      _recordingControlImpl->primaryVideoSink = nullptr;
    } else {
      _recordingControlImpl->secondaryVideoSink = nullptr;
    }
  }
}

bool VideoLocalStorageSink::isRecordableFormat(image_data_type format) const {
  return format == kH264;
}

void VideoLocalStorageSink::onRecordingPaused(bool silent) {
  waitingForIFrame = true;
  nalParser->setProfileLevelId(0);
  nalParser->setPps("");
  nalParser->setSps("");
  LocalStorageSink::onRecordingPaused(silent);
}

int VideoLocalStorageSink::recordToTrack(const Buffer& buffer, bool /*syncPoint*/,
                                         vmark::trackvault::Track& track) {
  if (buffer.GetFormat().GetFormat() != kH264) {
    logger_->Debug("Not H264 - stopping recording");
    setRecordingError(kRecordingErrorUnrecordableFormat, "", false);
    return 1;
  }
  return recordH264(buffer, track) != 0 ? 1 : 0;
}

int VideoLocalStorageSink::recordH264(const Buffer& buffer, vmark::trackvault::Track& track) {
  iFrameSeen = false;
  nalsBeforeIFrame = 0;
  nalParser->sendBuffer(buffer.GetData(), buffer.GetLength(), timeval{0, 0}, false);
  if (nalParser->getProfileLevelId() == 0 || nalParser->getPps().empty() ||
      nalParser->getSps().empty()) {
    logger_->Debug("no sdp data yet - dropping");
    return -1;
  }
  if (waitingForIFrame && (!iFrameSeen || nalsBeforeIFrame > 0)) {
    logger_->Debug("waiting for first iframe");
    return -1;
  }
  waitingForIFrame = false;
  const BufferFormat& format = buffer.GetFormat();
  const int bitrate = FormatInt(format, "bitrate");
  const int width = FormatInt(format, "width");
  const int height = FormatInt(format, "height");
  const int frame_rate = buffer.GetMetadata().GetInt("FrameRateMilliHz");
  const bool sync_point = iFrameSeen && nalsBeforeIFrame == 0;
  if (bitrate != lastBitrate || width != lastWidth || height != lastHeight ||
      frame_rate != lastFrameRateMilliHz || nalParser->getProfileLevelId() != lastProfileLevelId ||
      nalParser->getSps() != lastSeqParamSet || nalParser->getPps() != lastPicParamSet) {
    logger_->Debug("updating video info");
    RecordingManager::InfoMap info;
    info[RecordingManager::kVideoEncoding] = std::to_string(kH264);
    info[RecordingManager::kVideoWidth] = std::to_string(lastWidth = width);
    info[RecordingManager::kVideoHeight] = std::to_string(lastHeight = height);
    info[RecordingManager::kVideoFrameRateMilliHz] =
        std::to_string(lastFrameRateMilliHz = frame_rate);
    info[RecordingManager::kVideoBitrate] = std::to_string(lastBitrate = bitrate);
    info[RecordingManager::kH264SeqParamSet] = lastSeqParamSet = nalParser->getSps();
    info[RecordingManager::kH264PicParamSet] = lastPicParamSet = nalParser->getPps();
    info[RecordingManager::kH264ProfileAndLevel] =
        std::to_string(lastProfileLevelId = nalParser->getProfileLevelId());
    std::string text;
    RecordingManager::serializeTrackInfo(info, text);
    logger_->Debug("new video info: %s", text.c_str());
    onRecordingPaused(true);
    onRecordingResumed(true);
    track.setInfo<std::string>(text);
  }
  return LocalStorageSink::recordToTrack(buffer, sync_point, track);
}

}  // namespace tavik::pemberk
