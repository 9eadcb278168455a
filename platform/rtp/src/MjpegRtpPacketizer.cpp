#include "vmark/rtp/MjpegRtpPacketizer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Log.h"

namespace vmark::rtp {

namespace {

// The Huffman tables of the JPEG standard (ITU T.81, Annex K.3), the only
// ones an RTP receiver rebuilds. Each: 16 counts, then the values.
constexpr unsigned char kDcLuminance[] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0,  0,
                                          0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr unsigned char kDcChrominance[] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0,  0,
                                            0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr unsigned char kAcLuminance[] = {
    0,    2,    1,    3,    3,    2,    4,    3,    5,    5,    4,    4,    0,    0,    1,
    0x7d, 0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51,
    0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15,
    0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a,
    0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98,
    0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5,
    0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2,
    0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr unsigned char kAcChrominance[] = {
    0,    2,    1,    2,    4,    4,    3,    4,    7,    5,    4,    4,    0,    1,    2,
    0x77, 0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07,
    0x61, 0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23,
    0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17,
    0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43,
    0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a,
    0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79,
    0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3,
    0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9,
    0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6,
    0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

bool IsStandardTable(int table_class, int id, const unsigned char* table, std::size_t size) {
  const unsigned char* expected = nullptr;
  std::size_t expected_size = 0;
  if (table_class == 0 && id == 0) {
    expected = kDcLuminance, expected_size = sizeof kDcLuminance;
  } else if (table_class == 0 && id == 1) {
    expected = kDcChrominance, expected_size = sizeof kDcChrominance;
  } else if (table_class == 1 && id == 0) {
    expected = kAcLuminance, expected_size = sizeof kAcLuminance;
  } else if (table_class == 1 && id == 1) {
    expected = kAcChrominance, expected_size = sizeof kAcChrominance;
  } else {
    return false;
  }
  return size == expected_size && std::memcmp(table, expected, size) == 0;
}

unsigned Be16(const unsigned char* p) {
  return (p[0] << 8) | p[1];
}

}  // namespace

MjpegRtpPacketizer::MjpegRtpPacketizer(void* logCookie,
                                       std::shared_ptr<const StreamInfo> streamInfo,
                                       std::shared_ptr<PacketSink> sink, int width, int height,
                                       bool live)
    : RtpPacketizer(logCookie, std::move(streamInfo), std::move(sink), kJpegPayloadType, live),
      width_(width),
      height_(height) {}

void MjpegRtpPacketizer::setWidthHeight(int width, int height) {
  width_ = width;
  height_ = height;
}

std::optional<MjpegRtpPacketizer::Frame> MjpegRtpPacketizer::parseFrame(const unsigned char* data,
                                                                        std::size_t length,
                                                                        std::string& why) {
  if (data == nullptr || length < 4 || data[0] != 0xFF || data[1] != 0xD8) {
    why = "no start of image";
    return std::nullopt;
  }
  struct QuantTable {
    bool present = false;
    bool wide = false;
    const unsigned char* values = nullptr;
  };
  std::array<QuantTable, 4> quant;
  int component_table[3] = {-1, -1, -1};
  int component_ids[3] = {-1, -1, -1};
  bool have_frame = false;
  Frame frame;
  std::size_t pos = 2;
  for (;;) {
    // Fill bytes (0xFF repeated) may precede a marker.
    while (pos < length && data[pos] == 0xFF && pos + 1 < length && data[pos + 1] == 0xFF)
      ++pos;
    if (pos + 4 > length || data[pos] != 0xFF) {
      why = "damaged marker segment";
      return std::nullopt;
    }
    const unsigned char marker = data[pos + 1];
    const std::size_t segment = Be16(data + pos + 2);
    if (segment < 2 || pos + 2 + segment > length) {
      why = "segment runs past the frame";
      return std::nullopt;
    }
    const unsigned char* body = data + pos + 4;
    const std::size_t body_length = segment - 2;
    switch (marker) {
      case 0xDB: {  // quantisation tables
        std::size_t p = 0;
        while (p < body_length) {
          const int wide = body[p] >> 4;
          const int id = body[p] & 0x0F;
          const std::size_t n = wide ? 128 : 64;
          if (wide > 1 || id > 3 || p + 1 + n > body_length) {
            why = "damaged quantisation table";
            return std::nullopt;
          }
          quant[id] = {true, wide == 1, body + p + 1};
          p += 1 + n;
        }
        break;
      }
      case 0xC4: {  // Huffman tables
        std::size_t p = 0;
        while (p < body_length) {
          if (p + 17 > body_length) {
            why = "damaged Huffman table";
            return std::nullopt;
          }
          std::size_t count = 0;
          for (int i = 1; i <= 16; ++i)
            count += body[p + i];
          if (p + 17 + count > body_length) {
            why = "damaged Huffman table";
            return std::nullopt;
          }
          if (!IsStandardTable(body[p] >> 4, body[p] & 0x0F, body + p + 1, 16 + count)) {
            why = "Huffman tables other than the standard ones";
            return std::nullopt;
          }
          p += 17 + count;
        }
        break;
      }
      case 0xDD:  // restart interval
        if (body_length < 2) {
          why = "damaged restart interval";
          return std::nullopt;
        }
        frame.restartInterval = Be16(body);
        break;
      case 0xC0: {  // baseline frame
        if (body_length < 6 + 9 || body[0] != 8 || body[5] != 3) {
          why = "not an 8-bit three-component frame";
          return std::nullopt;
        }
        frame.height = Be16(body + 1);
        frame.width = Be16(body + 3);
        const unsigned char luma = body[7];
        if (luma == 0x22) {
          frame.type = 1;
        } else if (luma == 0x21) {
          frame.type = 0;
        } else {
          why = "sampling other than 4:2:0 or 4:2:2";
          return std::nullopt;
        }
        if (body[10] != 0x11 || body[13] != 0x11) {
          why = "sampling other than 4:2:0 or 4:2:2";
          return std::nullopt;
        }
        for (int c = 0; c < 3; ++c) {
          component_ids[c] = body[6 + 3 * c];
          component_table[c] = body[8 + 3 * c] & 0x0F;
        }
        if (component_table[0] > 3 || component_table[1] > 3 ||
            component_table[1] != component_table[2]) {
          why = "chroma components with different quantisation tables";
          return std::nullopt;
        }
        have_frame = true;
        break;
      }
      case 0xC1:
      case 0xC2:
      case 0xC3:
      case 0xC5:
      case 0xC6:
      case 0xC7:
      case 0xC9:
      case 0xCA:
      case 0xCB:
      case 0xCD:
      case 0xCE:
      case 0xCF:
        why = "not a baseline frame";
        return std::nullopt;
      case 0xDA: {  // start of scan: the entropy-coded data follows
        if (!have_frame) {
          why = "scan before the frame header";
          return std::nullopt;
        }
        if (body_length < 1 + 2 * 3 + 3 || body[0] != 3) {
          why = "not one interleaved scan";
          return std::nullopt;
        }
        // Luma must use Huffman tables 0, chroma tables 1: that is what the
        // receiver assumes.
        for (int c = 0; c < 3; ++c) {
          if (body[1 + 2 * c] != component_ids[c] || body[2 + 2 * c] != (c == 0 ? 0x00 : 0x11)) {
            why = "Huffman tables other than the standard ones";
            return std::nullopt;
          }
        }
        const std::size_t scan = pos + 2 + segment;
        std::size_t end = length;
        // The end-of-image marker is not carried: the receiver adds it.
        if (end >= scan + 2 && data[end - 2] == 0xFF && data[end - 1] == 0xD9)
          end -= 2;
        frame.scan = data + scan;
        frame.scanLength = end - scan;
        if (frame.scanLength >= (std::size_t{1} << 24)) {
          why = "frame too large for the fragment offset";
          return std::nullopt;
        }
        if (frame.width == 0 || frame.height == 0 || frame.width > 2040 || frame.height > 2040) {
          why = "size over 2040 pixels or empty";
          return std::nullopt;
        }
        const QuantTable& luma = quant[component_table[0]];
        const QuantTable& chroma = quant[component_table[1]];
        if (!luma.present || !chroma.present) {
          why = "missing quantisation table";
          return std::nullopt;
        }
        frame.precision = static_cast<unsigned char>((luma.wide ? 1 : 0) | (chroma.wide ? 2 : 0));
        frame.tables.assign(luma.values, luma.values + (luma.wide ? 128 : 64));
        frame.tables.insert(frame.tables.end(), chroma.values,
                            chroma.values + (chroma.wide ? 128 : 64));
        if (frame.restartInterval != 0)
          frame.type = static_cast<unsigned char>(frame.type + 64);
        return frame;
      }
      default:
        break;  // APPn, COM and the like
    }
    pos += 2 + segment;
  }
}

void MjpegRtpPacketizer::sendBuffer(const unsigned char* data, unsigned int length,
                                    const timeval& time, bool) {
  std::string why;
  const auto frame = parseFrame(data, length, why);
  if (!frame) {
    Log(logCookie(), LOG_WARNING, "JPEG frame dropped: %s", why.c_str());
    return;
  }
  processBufferTimestamp(time);
  // Main header: type-specific, fragment offset (24 bits), type, Q, width/8, height/8.
  unsigned char main[8] = {0,
                           0,
                           0,
                           0,
                           frame->type,
                           255,
                           static_cast<unsigned char>((frame->width + 7) / 8),
                           static_cast<unsigned char>((frame->height + 7) / 8)};
  // Restart header: interval, F = L = 1 and count 0x3FFF (fragments need not
  // follow restart intervals).
  unsigned char restart[4] = {static_cast<unsigned char>(frame->restartInterval >> 8),
                              static_cast<unsigned char>(frame->restartInterval), 0xFF, 0xFF};
  const bool with_restart = frame->restartInterval != 0;
  unsigned char quant[4] = {0, frame->precision,
                            static_cast<unsigned char>(frame->tables.size() >> 8),
                            static_cast<unsigned char>(frame->tables.size())};
  const std::size_t room = getMaxPayloadSize();
  std::size_t offset = 0;
  do {
    std::vector<boost::asio::const_buffer> pieces;
    main[1] = static_cast<unsigned char>(offset >> 16);
    main[2] = static_cast<unsigned char>(offset >> 8);
    main[3] = static_cast<unsigned char>(offset);
    pieces.emplace_back(main, sizeof main);
    std::size_t used = sizeof main;
    if (with_restart) {
      pieces.emplace_back(restart, sizeof restart);
      used += sizeof restart;
    }
    if (offset == 0) {
      pieces.emplace_back(quant, sizeof quant);
      pieces.emplace_back(frame->tables.data(), frame->tables.size());
      used += sizeof quant + frame->tables.size();
    }
    if (used >= room) {
      Log(logCookie(), LOG_WARNING,
          "JPEG frame dropped: packet size %zu too small for its headers", room);
      return;
    }
    const std::size_t n = std::min(room - used, frame->scanLength - offset);
    pieces.emplace_back(frame->scan + offset, n);
    const bool end = offset + n == frame->scanLength;
    sendPacket(pieces, end, offset == 0);
    offset += n;
  } while (offset < frame->scanLength);
}

}  // namespace vmark::rtp
