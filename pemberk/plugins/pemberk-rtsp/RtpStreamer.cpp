#include "RtpStreamer.h"

#include <stdexcept>

#include "tavik/core/Logger.h"
#include "vmark/core/Logging.h"
#include "vmark/rtp/Log.h"

namespace tavik::pemberk {

namespace pt = boost::posix_time;

void* RtpStreamer::_vmarkLogCookie = nullptr;
std::mutex RtpStreamer::_instanceMutex;
int RtpStreamer::_instanceCount = 0;

namespace {

const pt::ptime kEpoch(boost::gregorian::date(1970, 1, 1));

// The RTP library's lines go to the IPC core's log channel it was given.
void WriteRtpLog(void* cookie, int priority, const char* format, va_list arguments) {
  vmark_core_logging_logv(cookie, static_cast<vmark_core_log_priority>(priority), format,
                          arguments);
}

bool IsMulticast(const boost::asio::ip::address& address) {
  if (address.is_v4()) {
    return (address.to_v4().to_uint() >> 28) == 0xE;
  }
  return address.to_v6().to_bytes()[0] == 0xFF;
}

}  // namespace

timeval PtimeToTimeval(const pt::ptime& time) {
  if (time.is_special()) {
    return timeval{0, 0};
  }
  const long long us = (time - kEpoch).total_microseconds();
  return timeval{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
}

RtpStreamer::RtpStreamer(const std::string& name, const InitialConfig& config,
                         unsigned int clockRate, bool playback)
    : _logger(core::Logger::GetLogger(name + "RtpStreamer")),
      _vantrelStreamId(config.vantrelStreamId),
      _enabled(config.enabled) {
  _logger->Debug("RtpStreamer::RtpStreamer");
  {
    std::lock_guard<std::mutex> lock(_instanceMutex);
    if (++_instanceCount == 1) {
      // A failed channel leaves the cookie null: the library then logs nowhere.
      void* cookie = nullptr;
      vmark_core_logging_init("Pemberk-RtpStreamer", &cookie);
      _vmarkLogCookie = cookie;
      vmark::rtp::SetLogFunction(&WriteRtpLog);
    }
  }
  try {
    _streamInfo = std::make_shared<vmark::rtp::StreamInfo>(clockRate);
    _rtpSender = std::make_shared<vmark::rtp::RtpSender>(
        _vmarkLogCookie, _streamInfo, config.multicastAddress,
        static_cast<std::uint16_t>(config.multicastPort & 0xFFFF),
        static_cast<std::uint16_t>(config.sourcePort & 0xFFFF),
        static_cast<std::uint8_t>(config.multicastTtl & 0xFF), config.dscp, config.maxPacketSize,
        playback ? kPlaybackTcpBudgetMs : kLiveTcpBudgetMs);
  } catch (...) {
    // The destructor does not run for a streamer that was never made: give
    // its share of the logging channel back here.
    std::lock_guard<std::mutex> lock(_instanceMutex);
    if (--_instanceCount == 0) {
      vmark_core_logging_deinit(_vmarkLogCookie);
      _vmarkLogCookie = nullptr;
    }
    throw;
  }
  _logger->Debug("done RtpStreamer::RtpStreamer");
}

RtpStreamer::~RtpStreamer() {
  _rtpSender.reset();
  _streamInfo.reset();
  std::lock_guard<std::mutex> lock(_instanceMutex);
  if (--_instanceCount == 0) {
    vmark_core_logging_deinit(_vmarkLogCookie);
    _vmarkLogCookie = nullptr;
  }
}

int RtpStreamer::instanceCount() {
  std::lock_guard<std::mutex> lock(_instanceMutex);
  return _instanceCount;
}

void* RtpStreamer::logCookie() {
  std::lock_guard<std::mutex> lock(_instanceMutex);
  return _vmarkLogCookie;
}

void RtpStreamer::setEnabled(bool on) {
  if (_enabled.exchange(on) == on) {
    return;
  }
  if (!on) {
    _rtpSender->removeAllDests();
  }
}

void RtpStreamer::reconfigure(const char* multicastAddress, unsigned short multicastPort,
                              unsigned short sourcePort, unsigned char multicastTtl,
                              unsigned int dscp, unsigned int maxPacketSize) {
  if (multicastAddress == nullptr) {
    throw std::invalid_argument("No multicast address");
  }
  _rtpSender->reconfigure(false, multicastAddress, multicastPort, sourcePort, multicastTtl, dscp,
                          maxPacketSize);
}

std::size_t RtpStreamer::GetDestCount() const {
  return _rtpSender->getDestCount();
}

int RtpStreamer::GetTcpDestCount() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _tcpDestCount;
}

void RtpStreamer::AddDest(const vmark::rtp::Destination& dest,
                          const boost::asio::ip::udp::endpoint& rrSource,
                          const boost::function<void(const vmark::rtp::RtcpPacket&)>& handler) {
  _rtpSender->addDest(dest, rrSource, handler);
  if (boost::get<vmark::rtp::TcpInterleavedDest>(&dest) != nullptr) {
    std::lock_guard<std::mutex> lock(_mutex);
    ++_tcpDestCount;
  }
}

bool RtpStreamer::DeleteDest(const vmark::rtp::Destination& dest,
                             const boost::asio::ip::udp::endpoint& rrSource) {
  const bool removed = _rtpSender->removeDest(dest, rrSource);
  if (removed && boost::get<vmark::rtp::TcpInterleavedDest>(&dest) != nullptr) {
    std::lock_guard<std::mutex> lock(_mutex);
    --_tcpDestCount;
  }
  return removed;
}

void RtpStreamer::startAutoMulticast() {
  _logger->Debug("autostarting multicast");
  AddDest(vmark::rtp::MulticastDest{},
          boost::asio::ip::udp::endpoint(boost::asio::ip::address_v4::any(), 0), {});
}

void RtpStreamer::stopAutoMulticast() {
  _logger->Debug("ending autostarted multicast");
  DeleteDest(vmark::rtp::MulticastDest{},
             boost::asio::ip::udp::endpoint(boost::asio::ip::address_v4::any(), 0));
}

std::uint32_t RtpStreamer::rtpTimeStamp(const pt::ptime& time) const {
  return _streamInfo->makeRtpTimestamp(time);
}

std::uint32_t RtpStreamer::rtpTimeStamp(const osa::TimeStruct& time) const {
  return rtpTimeStamp(kEpoch + pt::seconds(static_cast<long>(time.GetSeconds())) +
                      pt::microseconds(static_cast<long long>(time.GetMicroseconds())));
}

void RtpStreamer::adjustRtpTimestampReference(const pt::time_duration& d) {
  _streamInfo->setReferenceTime(_streamInfo->getReferenceTime() + d);
}

std::string RtpStreamer::sdpMediaTypeToString(sdpMediaType type) {
  switch (type) {
    case kSdpAudio:
      return "audio";
    case kSdpVideo:
      return "video";
    case kSdpApplication:
      return "application";
  }
  throw std::runtime_error("Unsupported media type");
}

std::string RtpStreamer::sdpMediaAndControlLines(sdpMediaType type, unsigned int payloadType,
                                                 const boost::asio::ip::address& address,
                                                 unsigned short port, unsigned char ttl) {
  const bool multicast = IsMulticast(address);
  std::string out = "m=" + sdpMediaTypeToString(type) + " " + std::to_string(multicast ? port : 0) +
                    " RTP/AVP " + std::to_string(payloadType) + "\r\n";
  out += "c=IN ";
  out += address.is_v4() ? "IP4 " : "IP6 ";
  out += address.to_string();
  if (multicast) {
    out += "/" + std::to_string(ttl);
  }
  out += "\r\n";
  return out;
}

}  // namespace tavik::pemberk
