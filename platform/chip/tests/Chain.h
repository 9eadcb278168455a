#pragma once

// Create records of the camera's two link chains, laid out byte by byte as
// the front end lays them out, for tests of the simulated chip.

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "chip/link_api.h"

namespace chiptest {

class Record {
 public:
  explicit Record(std::size_t size) : bytes_(size, 0) {}
  Record& U32(std::size_t offset, uint32_t value) {
    std::memcpy(bytes_.data() + offset, &value, 4);
    return *this;
  }
  Record& U16(std::size_t offset, uint16_t value) {
    std::memcpy(bytes_.data() + offset, &value, 2);
    return *this;
  }
  Record& Pointer(std::size_t offset, const void* value) {
    std::memcpy(bytes_.data() + offset, &value, sizeof value);
    return *this;
  }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

struct Stream {
  uint32_t codec = 0;  // 7, 8, 9 H.264; 24 JPEG; 0 none
  uint32_t profile = 100;
  uint32_t width = 0, height = 0;
  uint32_t divisor = 1;
  uint32_t bit_rate = 1000000, max_bit_rate = 1000000, gop = 30, frame_rate = 30;
  uint32_t crop_width = 10000, crop_height = 10000, crop_x = 5000, crop_y = 5000;
  uint32_t quality = 50;
};

struct Region {
  uint32_t enable = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0, luma = 0, cr = 0, cb = 0;
};

struct ChainSetup {
  uint32_t sensor_width = 640, sensor_height = 480;
  Stream streams[5];  // 0, 1, 2 encoder channels; 3 raw frames; 4 JPEG link
  Region regions[16];
  ChipLinkCallback callback = nullptr;
  void* context = nullptr;
};

using Chain = std::vector<std::pair<uint32_t, std::vector<uint8_t>>>;

inline void Transfer(Chain& chain, uint32_t id, uint32_t prev, uint32_t queue, uint32_t next,
                     bool to_video) {
  Record r(64);
  r.U32(0, prev).U32(4, queue).U32(8, next);
  for (std::size_t o = 12; o <= 28; o += 4)
    r.U32(o, 0xFFFFFFFF);
  r.U32(32, 1).U32(36, 0xFFFFFFFF).U32(40, 1).U32(44, to_video ? 1 : 0);
  r.U32(48, 1).U16(52, to_video ? 0 : 1).U32(56, 30).U32(60, 30);
  chain.emplace_back(id, r.Bytes());
}

inline void HostIn(Chain& chain, const ChainSetup& s, uint32_t id, uint32_t prev, bool frames) {
  Record r(frames ? CHIP_FRAMES_IN_CREATE_SIZE : CHIP_BITS_IN_CREATE_SIZE);
  r.U32(0, prev).U32(4, 0);
  for (std::size_t o = 8; o <= 28; o += 4)
    r.U32(o, 0xFFFFFFFF);
  r.U32(32, frames ? 1 : 0).U32(36, 0xFFFFFFFF).U32(40, 1).U32(44, 0).U32(48, 0).U32(52, 1);
  r.U32(56, 30).U32(60, 30);
  r.Pointer(CHIP_HOST_IN_CALLBACK_OFFSET, reinterpret_cast<const void*>(s.callback));
  r.Pointer(CHIP_HOST_IN_CONTEXT_OFFSET, s.context);
  chain.emplace_back(id, r.Bytes());
}

inline void ScalerEntry(Record& r, std::size_t at, const Stream& st) {
  r.U32(at, st.width).U32(at + 4, st.height).U32(at + 8, 0).U32(at + 12, st.divisor);
  r.U32(at + 16, st.divisor < 30000 ? 1 : 0).U32(at + 20, st.crop_width).U32(at + 24, st.crop_height);
  r.U32(at + 28, st.crop_x).U32(at + 32, st.crop_y).U32(at + 36, 0).U32(at + 40, 7);
}

inline void Capture(Chain& chain, const ChainSetup& s, uint32_t next) {
  Record r(236);
  r.U16(0, 1).U32(12, 2).U32(16, 13).U32(20, 1).U32(24, 3);
  r.U32(32, s.sensor_width).U32(72, s.sensor_width).U32(36, s.sensor_height).U32(76, s.sensor_height);
  r.U32(156, next).U32(188, 1).U32(204, 0x20000042).U32(208, 0xFFFFFFFF).U32(216, 1);
  r.U32(220, 0xFFFFFFFF).U32(224, 0xFFFFFFFF).U32(228, 0xFFFFFFFF);
  chain.emplace_back(0x2000003a, r.Bytes());
}

inline void Encoder(Chain& chain, const ChainSetup& s, uint32_t prev, uint32_t next, bool psnr) {
  Record r(436);
  r.U32(0, prev).U32(4, 0).U32(8, next);
  for (uint32_t k = 0; k < 3; ++k) {
    const Stream& st = s.streams[k];
    const std::size_t e = 12 + 92 * k;
    r.U32(e, st.codec).U32(e + 4, st.profile).U32(e + 28, st.max_bit_rate);
    r.U32(e + 40, 5).U32(e + 48, st.gop).U32(e + 52, st.bit_rate).U32(e + 56, 1);
    r.U32(e + 60, 2).U32(e + 64, st.frame_rate).U32(e + 76, 50).U32(e + 80, 0xFFFFFFFF);
    r.U32(e + 84, 8);
    r.U32(380 + 4 * k, 30).U32(396 + 4 * k, 3);
    uint32_t vbv = st.max_bit_rate * 3 / 8;
    if (!psnr && vbv < 500000)
      vbv = 500000;
    r.U32(412 + 4 * k, vbv);
  }
  chain.emplace_back(0x10000025, r.Bytes());
}

inline void Selector(Chain& chain, uint32_t id, uint32_t prev,
                     const std::vector<uint32_t>& nexts,
                     const std::vector<std::vector<uint32_t>>& queue_channels, uint32_t word264) {
  Record r(272);
  r.U32(0, 1).U32(4, prev).U32(8, 0).U32(20, static_cast<uint32_t>(nexts.size()));
  for (std::size_t q = 0; q < nexts.size(); ++q) {
    r.U32(24 + 4 * q, nexts[q]);
    const std::size_t e = 36 + 76 * q;
    r.U32(e, static_cast<uint32_t>(queue_channels[q].size()));
    for (std::size_t i = 0; i < queue_channels[q].size(); ++i)
      r.U32(e + 4 + 12 * i, 0).U32(e + 8 + 12 * i, queue_channels[q][i]).U32(e + 12 + 12 * i, 1);
  }
  r.U32(264, word264).U32(268, 1);
  chain.emplace_back(id, r.Bytes());
}

// The standard chain in its creation order.
inline Chain StandardChain(const ChainSetup& s) {
  Chain chain;
  Capture(chain, s, 0x20000046);
  {
    Record r(652);
    r.U32(0, 0x2000003a).U32(4, 0).U32(8, 0x20000042);
    for (uint32_t k = 0; k < 16; ++k) {
      const Region& g = s.regions[k];
      const std::size_t e = 12 + 40 * k;
      r.U32(e, 0).U32(e + 4, k).U32(e + 8, g.enable).U32(e + 12, g.x0).U32(e + 16, g.y0);
      r.U32(e + 20, g.x1).U32(e + 24, g.y1).U32(e + 28, g.luma).U32(e + 32, g.cr).U32(e + 36, g.cb);
    }
    chain.emplace_back(0x20000046, r.Bytes());
  }
  {
    Record r(380);
    r.U32(0, 0x20000046).U32(4, 0).U32(8, 0x2000003d).U32(12, 1).U32(16, 2);
    const int order[] = {4, 0, 1, 2, 3};
    for (int c = 0; c < 5; ++c)
      ScalerEntry(r, 20 + 44 * c, s.streams[order[c]]);
    r.U32(236, 0);  // the fifth entry ends with 0
    r.U32(364, 0x80).U32(368, 0x81);
    chain.emplace_back(0x20000042, r.Bytes());
  }
  {
    Record r(20);
    r.U32(0, 0x20000042).U32(4, 0).U32(8, 0x20000020);
    chain.emplace_back(0x2000003d, r.Bytes());
  }
  Selector(chain, 0x20000020, 0x2000003d, {0x20000017, 0x20000000, 0x2000003b}, {{4}, {1, 2, 3}, {0}},
           0);
  {
    Record r(68);
    r.U32(0, 0x20000020).U32(4, 2).U32(8, 0x2000001c).U32(12, 24).U32(24, s.streams[4].quality);
    r.U32(28, 1);
    chain.emplace_back(0x2000003b, r.Bytes());
  }
  Transfer(chain, 0x20000017, 0x20000020, 0, 0x3000001a, false);
  HostIn(chain, s, 0x3000001a, 0x20000017, true);
  Transfer(chain, 0x20000000, 0x20000020, 1, 0x10000002, true);
  Transfer(chain, 0x10000002, 0x20000000, 0, 0x10000025, true);
  Encoder(chain, s, 0x10000002, 0x1000001c, false);
  Transfer(chain, 0x1000001c, 0x10000025, 0, 0x3000001e, false);
  HostIn(chain, s, 0x3000001e, 0x1000001c, false);
  Transfer(chain, 0x2000001c, 0x2000003b, 0, 0x3000001f, false);
  HostIn(chain, s, 0x3000001f, 0x2000001c, false);
  return chain;
}

// The picture-quality chain in its creation order: stream 0 encoded, its
// source frames and their decoded twins.
inline Chain PsnrChain(const ChainSetup& s) {
  Chain chain;
  Capture(chain, s, 0x20000042);
  {
    Record r(380);
    r.U32(0, 0x2000003a).U32(4, 0).U32(8, 0x20000000).U32(12, 1).U32(16, 2);
    ScalerEntry(r, 20, s.streams[4]);
    ScalerEntry(r, 64, s.streams[0]);
    r.U32(364, 0x80).U32(368, 0x81);
    chain.emplace_back(0x20000042, r.Bytes());
  }
  Transfer(chain, 0x20000000, 0x20000042, 0, 0x10000002, true);
  Transfer(chain, 0x10000002, 0x20000000, 0, 0x10000020, true);
  Selector(chain, 0x10000020, 0x10000002, {0x10000025, 0x10000017}, {{1}, {1}}, 0);
  Transfer(chain, 0x10000017, 0x10000020, 1, 0x3000001a, false);
  HostIn(chain, s, 0x3000001a, 0x10000017, true);
  Encoder(chain, s, 0x10000020, 0x10000021, true);
  Selector(chain, 0x10000021, 0x10000025, {0x1000001c, 0x10000027}, {{0}, {0}}, 1);
  {
    Record r(208);
    const Stream& st = s.streams[0];
    r.U32(0, 0x10000021).U32(4, 1).U32(8, 0x10000018).U32(12, st.codec).U32(16, st.profile);
    r.U32(20, 2048).U32(24, 1536).U32(32, st.frame_rate).U32(36, st.bit_rate).U32(48, 8);
    r.U32(52, 0xFFFFFFFF).U32(96, 0xFFFFFFFF).U32(140, 0xFFFFFFFF).U32(184, 0xFFFFFFFF);
    chain.emplace_back(0x10000027, r.Bytes());
  }
  Transfer(chain, 0x10000018, 0x10000027, 0, 0x3000001b, false);
  HostIn(chain, s, 0x3000001b, 0x10000018, true);
  Transfer(chain, 0x1000001c, 0x10000021, 0, 0x3000001e, false);
  HostIn(chain, s, 0x3000001e, 0x1000001c, false);
  return chain;
}

inline const std::vector<uint32_t> kStandardStart = {
    0x3000001f, 0x2000001c, 0x3000001e, 0x1000001c, 0x10000025, 0x10000002, 0x20000000, 0x3000001a,
    0x20000017, 0x2000003b, 0x20000020, 0x2000003d, 0x20000042, 0x20000046, 0x2000003a};
inline const std::vector<uint32_t> kPsnrStart = {
    0x3000001b, 0x10000018, 0x3000001e, 0x1000001c, 0x10000021, 0x10000027, 0x10000025,
    0x3000001a, 0x10000017, 0x10000020, 0x10000002, 0x20000000, 0x20000042, 0x2000003a};

}  // namespace chiptest
