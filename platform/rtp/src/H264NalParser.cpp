#include "vmark/rtp/H264NalParser.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vmark::rtp {

namespace {

// Reads the bits of a NAL unit's payload, skipping emulation-prevention bytes.
class BitReader {
 public:
  BitReader(const unsigned char* data, std::size_t length) : data_(data), length_(length) {}

  // Exp-Golomb unsigned; nothing when the data ends first.
  std::optional<std::uint32_t> ReadUe() {
    int zeros = 0;
    for (;;) {
      auto bit = ReadBit();
      if (!bit)
        return std::nullopt;
      if (*bit)
        break;
      if (++zeros > 31)
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (int i = 0; i < zeros; ++i) {
      auto bit = ReadBit();
      if (!bit)
        return std::nullopt;
      value = (value << 1) | *bit;
    }
    return (std::uint32_t{1} << zeros) - 1 + value;
  }

 private:
  std::optional<std::uint32_t> ReadBit() {
    if (bit_ == 0) {
      if (!NextByte())
        return std::nullopt;
    }
    --bit_;
    return (current_ >> bit_) & 1u;
  }

  bool NextByte() {
    if (pos_ >= length_)
      return false;
    if (zeros_ >= 2 && data_[pos_] == 0x03) {
      ++pos_;
      zeros_ = 0;
      if (pos_ >= length_)
        return false;
    }
    current_ = data_[pos_++];
    zeros_ = current_ == 0 ? zeros_ + 1 : 0;
    bit_ = 8;
    return true;
  }

  const unsigned char* data_;
  std::size_t length_;
  std::size_t pos_ = 0;
  int zeros_ = 0;
  unsigned current_ = 0;
  int bit_ = 0;
};

}  // namespace

std::string Base64Encode(const unsigned char* data, std::size_t length) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((length + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < length; i += 3) {
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i + 1 == length) {
    const std::uint32_t v = data[i] << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == length) {
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

H264NalParser::H264NalParser(void* logCookie, std::shared_ptr<BufferSink> next)
    : log_cookie_(logCookie), next_(std::move(next)) {}

H264NalParser::~H264NalParser() = default;

void H264NalParser::flush() {
  if (next_)
    next_->flush();
}

void H264NalParser::sendBuffer(const unsigned char* data, unsigned int length, const timeval& time,
                               bool) {
  // Units start after each 00 00 01; a unit ends where the next start code
  // (with any zero bytes before it) begins.
  std::vector<std::pair<std::size_t, std::size_t>> units;
  std::size_t start = std::string::npos;
  std::size_t i = 0;
  while (i + 2 < length) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      if (start != std::string::npos) {
        std::size_t end = i;
        while (end > start && data[end - 1] == 0)
          --end;
        units.emplace_back(start, end - start);
      }
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  if (start == std::string::npos) {
    // No start code: the buffer is one unit.
    if (length > 0)
      units.emplace_back(0, length);
  } else {
    std::size_t end = length;
    while (end > start && data[end - 1] == 0)
      --end;
    units.emplace_back(start, end - start);
  }
  std::size_t last_index = units.size();
  while (last_index > 0 && units[last_index - 1].second == 0)
    --last_index;
  for (std::size_t u = 0; u < last_index; ++u) {
    if (units[u].second == 0)
      continue;
    handleNal(data + units[u].first, static_cast<unsigned int>(units[u].second), time,
              u + 1 == last_index);
  }
}

void H264NalParser::handleNal(const unsigned char* nal, unsigned int length, const timeval& time,
                              bool last) {
  const int type = nal[0] & 0x1F;
  if (type == 7) {
    sps_ = Base64Encode(nal, length);
    if (length >= 4)
      profile_level_id_ = (nal[1] << 16) | (nal[2] << 8) | nal[3];
  } else if (type == 8) {
    pps_ = Base64Encode(nal, length);
  }
  if (next_)
    next_->sendBuffer(nal, length, time, last);
}

bool H264NalParser::isNalUnitAParamSet(const unsigned char* nal, unsigned int length) {
  if (nal == nullptr || length == 0)
    return false;
  const int type = nal[0] & 0x1F;
  return type == 7 || type == 8;
}

bool H264NalParser::isNalUnitAnIFrameOrIdrFrame(const unsigned char* nal, unsigned int length) {
  if (nal == nullptr || length == 0)
    return false;
  const int type = nal[0] & 0x1F;
  if (type == 5)
    return true;
  if (type != 1)
    return false;
  BitReader reader(nal + 1, length - 1);
  if (!reader.ReadUe())
    return false;  // first_mb_in_slice
  const auto slice_type = reader.ReadUe();
  return slice_type && (*slice_type == 2 || *slice_type == 7);
}

}  // namespace vmark::rtp
