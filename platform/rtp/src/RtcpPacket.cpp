#include "vmark/rtp/RtcpPacket.h"

#include <algorithm>

namespace vmark::rtp {

namespace {

std::uint32_t Be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

void Put32(std::vector<unsigned char>& out, std::uint32_t value) {
  out.push_back(static_cast<unsigned char>(value >> 24));
  out.push_back(static_cast<unsigned char>(value >> 16));
  out.push_back(static_cast<unsigned char>(value >> 8));
  out.push_back(static_cast<unsigned char>(value));
}

constexpr std::size_t kReportBlockSize = 24;

std::vector<unsigned char> Header(int count, int type) {
  return {static_cast<unsigned char>(0x80 | (count & 0x1F)), static_cast<unsigned char>(type), 0,
          0};
}

void PutBlocks(std::vector<unsigned char>& out,
               const std::vector<RtcpPacket::ReportBlock>& blocks) {
  for (const auto& b : blocks) {
    Put32(out, b.ssrc);
    const std::uint32_t lost = static_cast<std::uint32_t>(b.cumulativeLost) & 0xFFFFFFu;
    Put32(out, (std::uint32_t{b.fractionLost} << 24) | lost);
    Put32(out, b.extendedHighestSequence);
    Put32(out, b.jitter);
    Put32(out, b.lastSr);
    Put32(out, b.delaySinceLastSr);
  }
}

RtcpPacket::ReportBlock ReadBlock(const unsigned char* p) {
  RtcpPacket::ReportBlock b;
  b.ssrc = Be32(p);
  b.fractionLost = p[4];
  std::uint32_t lost = (std::uint32_t{p[5]} << 16) | (std::uint32_t{p[6]} << 8) | p[7];
  if (lost & 0x800000u)
    lost |= 0xFF000000u;
  b.cumulativeLost = static_cast<std::int32_t>(lost);
  b.extendedHighestSequence = Be32(p + 8);
  b.jitter = Be32(p + 12);
  b.lastSr = Be32(p + 16);
  b.delaySinceLastSr = Be32(p + 20);
  return b;
}

}  // namespace

RtcpPacket::RtcpPacket(std::size_t capacity) : capacity_(capacity) {
  bytes_.reserve(capacity);
}

RtcpPacket::RtcpPacket(const unsigned char* bytes, std::size_t length)
    : capacity_(length), bytes_(bytes, bytes + length) {
  if (!interpretBytes())
    throw RtcpFormatError("malformed RTCP packet");
}

bool RtcpPacket::interpretBytes() {
  sub_packets_.clear();
  std::vector<SubPacket> found;
  const std::size_t total = bytes_.size();
  std::size_t pos = 0;
  while (pos < total) {
    if (total - pos < 4)
      return false;
    const unsigned char* p = bytes_.data() + pos;
    if ((p[0] >> 6) != 2)
      return false;
    const bool padded = (p[0] & 0x20) != 0;
    const int count = p[0] & 0x1F;
    const int type = p[1];
    const std::size_t length = (std::size_t{Be32(p) & 0xFFFFu} + 1) * 4;
    if (length > total - pos)
      return false;
    std::size_t padding = 0;
    if (padded) {
      // Only the last sub-packet may be padded; the count sits in its last byte.
      if (pos + length != total)
        return false;
      padding = p[length - 1];
      if (padding == 0 || padding > length - 4)
        return false;
    }
    const std::size_t body = length - 4 - padding;
    if (found.empty() && type != kSenderReport && type != kReceiverReport)
      return false;
    switch (type) {
      case kSenderReport:
        if (body < 24 + kReportBlockSize * count)
          return false;
        break;
      case kReceiverReport:
        if (body < 4 + kReportBlockSize * count)
          return false;
        break;
      case kSourceDescription: {
        // Each chunk: SSRC, items (type, length, text) up to a zero type,
        // then zeros to the next 32-bit boundary.
        std::size_t q = 4;
        for (int c = 0; c < count; ++c) {
          if (q + 4 > 4 + body)
            return false;
          q += 4;
          for (;;) {
            if (q >= 4 + body)
              return false;
            if (p[q] == 0) {
              q = (q + 4) & ~std::size_t{3};
              break;
            }
            if (q + 2 > 4 + body || q + 2 + p[q + 1] > 4 + body)
              return false;
            q += 2 + p[q + 1];
          }
          if (q > 4 + body)
            return false;
        }
        break;
      }
      case kBye:
        if (body < 4 * static_cast<std::size_t>(count))
          return false;
        break;
      default:
        break;
    }
    found.push_back({pos, length, type, count, padding});
    pos += length;
  }
  if (found.empty())
    return false;
  sub_packets_ = std::move(found);
  return true;
}

int RtcpPacket::getSubPacketType(std::size_t index) const {
  return index < sub_packets_.size() ? sub_packets_[index].type : -1;
}

std::uint32_t RtcpPacket::getSubPacketSsrc(std::size_t index) const {
  if (index >= sub_packets_.size())
    return 0;
  const SubPacket& s = sub_packets_[index];
  if (s.length - s.padding < 8)
    return 0;
  return Be32(bytes_.data() + s.offset + 4);
}

bool RtcpPacket::getSRInfo(SenderInfo& info) const {
  for (const auto& s : sub_packets_) {
    if (s.type != kSenderReport)
      continue;
    const unsigned char* p = bytes_.data() + s.offset + 4;
    info.ssrc = Be32(p);
    info.ntpTimestamp = (std::uint64_t{Be32(p + 4)} << 32) | Be32(p + 8);
    info.rtpTimestamp = Be32(p + 12);
    info.packetCount = Be32(p + 16);
    info.octetCount = Be32(p + 20);
    return true;
  }
  return false;
}

std::vector<RtcpPacket::ReportBlock> RtcpPacket::getReportBlocks() const {
  std::vector<ReportBlock> out;
  for (const auto& s : sub_packets_) {
    std::size_t first;
    if (s.type == kSenderReport) {
      first = 4 + 24;
    } else if (s.type == kReceiverReport) {
      first = 4 + 4;
    } else {
      continue;
    }
    for (int i = 0; i < s.count; ++i) {
      out.push_back(ReadBlock(bytes_.data() + s.offset + first + kReportBlockSize * i));
    }
  }
  return out;
}

std::string RtcpPacket::getCname() const {
  for (const auto& s : sub_packets_) {
    if (s.type != kSourceDescription)
      continue;
    const unsigned char* p = bytes_.data() + s.offset;
    const std::size_t end = s.length - s.padding;
    std::size_t q = 4;
    for (int c = 0; c < s.count && q + 4 <= end; ++c) {
      q += 4;
      while (q < end && p[q] != 0) {
        if (p[q] == 1)
          return std::string(reinterpret_cast<const char*>(p + q + 2), p[q + 1]);
        q += 2 + p[q + 1];
      }
      q = (q + 4) & ~std::size_t{3};
    }
  }
  return {};
}

bool RtcpPacket::append(const std::vector<unsigned char>& sub) {
  if (bytes_.size() + sub.size() > capacity_)
    return false;
  const std::size_t offset = bytes_.size();
  bytes_.insert(bytes_.end(), sub.begin(), sub.end());
  const std::size_t words = sub.size() / 4 - 1;
  bytes_[offset + 2] = static_cast<unsigned char>(words >> 8);
  bytes_[offset + 3] = static_cast<unsigned char>(words);
  sub_packets_.push_back({offset, sub.size(), sub[1], sub[0] & 0x1F, 0});
  return true;
}

bool RtcpPacket::addSR(const SenderInfo& info, const std::vector<ReportBlock>& blocks) {
  if (blocks.size() > 31)
    return false;
  auto sub = Header(static_cast<int>(blocks.size()), kSenderReport);
  Put32(sub, info.ssrc);
  Put32(sub, static_cast<std::uint32_t>(info.ntpTimestamp >> 32));
  Put32(sub, static_cast<std::uint32_t>(info.ntpTimestamp));
  Put32(sub, info.rtpTimestamp);
  Put32(sub, info.packetCount);
  Put32(sub, info.octetCount);
  PutBlocks(sub, blocks);
  return append(sub);
}

bool RtcpPacket::addRR(std::uint32_t ssrc, const std::vector<ReportBlock>& blocks) {
  if (blocks.size() > 31)
    return false;
  auto sub = Header(static_cast<int>(blocks.size()), kReceiverReport);
  Put32(sub, ssrc);
  PutBlocks(sub, blocks);
  return append(sub);
}

bool RtcpPacket::addSDES(std::uint32_t ssrc, const std::string& cname) {
  if (cname.size() > 255)
    return false;
  auto sub = Header(1, kSourceDescription);
  Put32(sub, ssrc);
  sub.push_back(1);
  sub.push_back(static_cast<unsigned char>(cname.size()));
  sub.insert(sub.end(), cname.begin(), cname.end());
  // The item list ends with a zero byte, then zeros to the 32-bit boundary.
  sub.push_back(0);
  while (sub.size() % 4 != 0)
    sub.push_back(0);
  return append(sub);
}

bool RtcpPacket::addBye(std::uint32_t ssrc) {
  auto sub = Header(1, kBye);
  Put32(sub, ssrc);
  return append(sub);
}

}  // namespace vmark::rtp
