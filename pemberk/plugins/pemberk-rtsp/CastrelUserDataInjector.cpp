#include "CastrelUserDataInjector.h"

#include <exception>

#include "tavik/core/Logger.h"
#include "vmark/rtp/H264NalParser.h"

namespace tavik::pemberk {

CastrelH264UserDataInjector::CastrelH264UserDataInjector(
    const IPluginConfiguration& config, const settings::TavikSettingsClient& settings,
    msgbus::IMsgBus* bus, frame_signing_mode mode, core::Logger* logger,
    const std::shared_ptr<vmark::rtp::BufferSink>& next)
    : logger_(logger),
      user_data_(std::make_unique<CastrelUserDataImpl>(logger)),
      signing_mode_(mode),
      next_sink_(next) {
  try {
    security_ = std::make_unique<CastrelSecurityUserDataImpl>(config, settings, logger);
  } catch (const std::exception& e) {
    if (logger_ != nullptr)
      logger_->Error("Failed to initialize security: %s", e.what());
  }
  try {
    metadata_ = std::make_unique<CastrelMetadataUserDataImpl>(config, settings, bus, logger);
  } catch (const std::exception& e) {
    if (logger_ != nullptr)
      logger_->Error("Failed to initialize Metadata: %s", e.what());
  }
  user_data_block_.reserve(32768);
  token_block_.reserve(32768);
  coded_user_data_.reserve(65536);
  sei_unit_.reserve(65536 + 280);
}

CastrelH264UserDataInjector::~CastrelH264UserDataInjector() = default;

void CastrelH264UserDataInjector::applyNalRefKludge(const unsigned char& header,
                                                    unsigned char refIdc) {
  // The caller's buffer is changed in place: the unit is sent as it is now.
  auto& byte = const_cast<unsigned char&>(header);
  const unsigned char bits = byte & 0x60;
  if (bits == 0 || bits == refIdc)
    return;
  byte = static_cast<unsigned char>((byte & ~0x60) | refIdc);
}

void CastrelH264UserDataInjector::flush() {
  if (next_sink_)
    next_sink_->flush();
}

void CastrelH264UserDataInjector::sendBuffer(const unsigned char* nal, unsigned int length,
                                             const timeval& time, bool last) {
  if (nal == nullptr || length == 0)
    return;
  if (vmark::rtp::H264NalParser::isNalUnitAParamSet(nal, length)) {
    applyNalRefKludge(nal[0], 0x60);
    next_sink_->sendBuffer(nal, length, time, last);
    return;
  }
  const bool intra = vmark::rtp::H264NalParser::isNalUnitAnIFrameOrIdrFrame(nal, length);
  applyNalRefKludge(nal[0], intra ? 0x60 : 0x40);

  user_data_->InitUserData(user_data_block_, time);
  if (metadata_)
    metadata_->AddMetadata(user_data_block_);
  coded_user_data_.clear();
  bool have_user_data = user_data_->AddRleDataSection(user_data_block_, coded_user_data_, false);
  const frame_signing_mode mode = signing_mode_.load();
  if (have_user_data && security_ && security_->HasKey() && mode != kSigningDisabled &&
      (mode == kSignAll || intra)) {
    security_->CreateSecurityTokenSection(nal, length, coded_user_data_.data(),
                                          static_cast<unsigned>(coded_user_data_.size()),
                                          token_block_);
    have_user_data = user_data_->AddRleDataSection(token_block_, coded_user_data_, false);
  }
  if (have_user_data) {
    user_data_->CreateUserDataNALUnit(coded_user_data_, sei_unit_);
    next_sink_->sendBuffer(sei_unit_.data(), static_cast<unsigned>(sei_unit_.size()), time, false);
  } else if (logger_ != nullptr) {
    logger_->Warning("user data of a NAL unit over %zu bytes dropped",
                     CastrelUserDataImpl::kCodedBudget);
  }
  next_sink_->sendBuffer(nal, length, time, last);
}

CastrelAudioUserDataInjector::CastrelAudioUserDataInjector(
    core::Logger* logger, void* logCookie,
    const std::shared_ptr<vmark::rtp::StreamInfo>& streamInfo,
    const std::shared_ptr<vmark::rtp::PacketSink>& sink, vmark::rtp::RtpPayloadType payloadType,
    int channels, int bits)
    : PcmAudioRtpPacketizer(logCookie, streamInfo, sink, payloadType, channels, bits, true),
      user_data_(std::make_unique<CastrelUserDataImpl>(logger)) {
  user_data_block_.reserve(32768);
  coded_user_data_.reserve(65536);
}

CastrelAudioUserDataInjector::~CastrelAudioUserDataInjector() = default;

void CastrelAudioUserDataInjector::sendBuffer(const unsigned char* data, unsigned int length,
                                              const timeval& time, bool last) {
  user_data_->InitUserData(user_data_block_, time);
  coded_user_data_.clear();
  const bool coded = user_data_->AddRleDataSection(user_data_block_, coded_user_data_, true);
  if (coded && getMaxPayloadSize() >= length + coded_user_data_.size()) {
    processBufferTimestamp(time);
    sendPacket({boost::asio::const_buffer(data, length),
                boost::asio::const_buffer(coded_user_data_.data(), coded_user_data_.size())},
               true, true);
    return;
  }
  PcmAudioRtpPacketizer::sendBuffer(data, length, time, last);
}

}  // namespace tavik::pemberk
