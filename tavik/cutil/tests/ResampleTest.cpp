#include "tavik/cutil/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "PythonPeer.h"

namespace {

using tavik::cutil::testing::RunPython;

struct StateDeleter {
  void operator()(resample_state* st) const { resample_free(st); }
};
using State = std::unique_ptr<resample_state, StateDeleter>;

State Make(uint32_t out_rate, uint32_t in_rate, uint32_t kind) {
  return State(resample_alloc(out_rate, in_rate, kind));
}

std::vector<int16_t> Coefs(const resample_state* st) {
  return std::vector<int16_t>(st->coef, st->coef + st->ncoef);
}

std::vector<int16_t> History(const resample_state* st) {
  return std::vector<int16_t>(st->hist, st->hist + st->nhist);
}

// One call of the native 16-bit converter; returns the samples written and
// sets *consumed.
std::vector<int16_t> Feed(resample_state* st, const std::vector<int16_t>& in, uint32_t room,
                          uint32_t* consumed) {
  std::vector<int16_t> out(room + 1, 0x5A5A);
  uint32_t n = static_cast<uint32_t>(in.size());
  uint32_t m = room;
  resample_test(st, in.data(), &n, out.data(), &m);
  EXPECT_EQ(out[room], 0x5A5A) << "wrote past the room given";
  *consumed = n;
  out.resize(m);
  return out;
}

// Feeds a whole signal through the converter in blocks of random size and with
// random output room, re-presenting what was not consumed, as a caller must.
std::vector<int16_t> Stream(resample_state* st, const std::vector<int16_t>& signal, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<int16_t> out;
  size_t next = 0;
  std::vector<int16_t> pending;
  while (next < signal.size() || !pending.empty()) {
    const size_t add = std::min<size_t>(signal.size() - next, rng() % 23);
    pending.insert(pending.end(), signal.begin() + next, signal.begin() + next + add);
    next += add;
    if (pending.empty()) {
      continue;
    }
    uint32_t consumed = 0;
    const auto got = Feed(st, pending, 1 + rng() % 9, &consumed);
    EXPECT_LE(consumed, pending.size());
    out.insert(out.end(), got.begin(), got.end());
    pending.erase(pending.begin(), pending.begin() + consumed);
    if (next == signal.size() && consumed == 0 && got.empty()) {
      break;  // the tail is too short to produce anything more
    }
  }
  return out;
}

TEST(ResampleTest, BuildsTheDocumentedTables) {
  const struct {
    uint32_t out_rate, in_rate, kind;
    uint32_t up, down;
    std::vector<int16_t> coef;
    uint16_t nhist;
  } kCases[] = {
      {8000, 16000, RESAMPLE_FILTER_LANC, 1, 2, {3320, 8192, 3320}, 2},
      {8000, 16000, RESAMPLE_FILTER_LAN2, 1, 2, {-521, 0, 4695, 8192, 4695, 0, -521}, 6},
      {16000, 8000, RESAMPLE_FILTER_LAN2, 2, 1, {-1042, 0, 9391, 16384, 9391, 0, -1042}, 3},
      {16000, 8000, RESAMPLE_FILTER_BILI, 2, 1, {8192, 16384, 8192}, 1},
      {24000, 8000, RESAMPLE_FILTER_BILI, 3, 1, {5461, 10923, 16384, 10923, 5461}, 1},
      {16000, 8000, 0x21212121, 2, 1, {8192, 16384, 8192}, 1},
      {8000, 8000, RESAMPLE_FILTER_BILI, 1, 1, {16384}, 0},
      {8000, 8000, RESAMPLE_FILTER_LANC, 1, 1, {16384}, 0},
      {8000, 8000, RESAMPLE_FILTER_LAN2, 1, 1, {0, 16384, 0}, 2},
      {8000, 16000, RESAMPLE_FILTER_BILI, 1, 2, {16384}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.out_rate << " from " << c.in_rate);
    State st = Make(c.out_rate, c.in_rate, c.kind);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->up, c.up);
    EXPECT_EQ(st->down, c.down);
    EXPECT_EQ(st->shift, 14);
    EXPECT_EQ(st->phase, 0);
    EXPECT_EQ(Coefs(st.get()), c.coef);
    EXPECT_EQ(st->nhist, c.nhist);
    EXPECT_EQ(History(st.get()), std::vector<int16_t>(c.nhist, 0));
  }

  // The tables are symmetric and odd for every ratio served.
  for (uint32_t out_rate : {8000u, 11025u, 16000u, 22050u, 44100u, 48000u}) {
    for (uint32_t in_rate : {8000u, 16000u, 44100u, 48000u}) {
      for (uint32_t kind : {RESAMPLE_FILTER_LANC, RESAMPLE_FILTER_LAN2, RESAMPLE_FILTER_BILI}) {
        State st = Make(out_rate, in_rate, kind);
        if (st == nullptr) {
          continue;  // ratio terms above 256
        }
        ASSERT_EQ(st->ncoef % 2, 1);
        for (int k = 0; k < st->ncoef; ++k) {
          ASSERT_EQ(st->coef[k], st->coef[st->ncoef - 1 - k]);
        }
        ASSERT_EQ(st->nhist, (st->ncoef - 1) / st->up);
      }
    }
  }
  State st = Make(48000, 44100, RESAMPLE_FILTER_LAN2);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->up, 160u);
  EXPECT_EQ(st->down, 147u);
}

TEST(ResampleTest, RefusesRatiosItCannotTrack) {
  EXPECT_EQ(resample_alloc(0, 8000, RESAMPLE_FILTER_LANC), nullptr);
  EXPECT_EQ(resample_alloc(8000, 0, RESAMPLE_FILTER_BILI), nullptr);
  // 44100 from 8000 reduces to 441:80; 8000 from 8001 to 8000:8001.
  EXPECT_EQ(resample_alloc(44100, 8000, RESAMPLE_FILTER_LANC), nullptr);
  EXPECT_EQ(resample_alloc(8000, 8001, RESAMPLE_FILTER_BILI), nullptr);
  State st = Make(256, 1, RESAMPLE_FILTER_LAN2);
  EXPECT_NE(st, nullptr);
  resample_free(nullptr);
}

TEST(ResampleTest, LinearUpsamplingInterpolatesBetweenInputs) {
  State st = Make(16000, 8000, RESAMPLE_FILTER_BILI);
  uint32_t consumed = 0;
  const auto out = Feed(st.get(), {1001, -3000}, 8, &consumed);
  EXPECT_EQ(out, (std::vector<int16_t>{500, 1001, -1000, -3000}));
  EXPECT_EQ(consumed, 2u);
  EXPECT_EQ(st->phase, 0);
  EXPECT_EQ(History(st.get()), std::vector<int16_t>{-3000});
}

TEST(ResampleTest, DownsamplingCarriesPhaseAndHistory) {
  State st = Make(8000, 16000, RESAMPLE_FILTER_LANC);
  const int a = 1000, b = -2000, c = 3000, d = 4000, e = -5000;
  uint32_t consumed = 0;
  auto out = Feed(st.get(), {a, b, c, d}, 8, &consumed);
  EXPECT_EQ(out, (std::vector<int16_t>{static_cast<int16_t>((3320 * a) >> 14),
                                       static_cast<int16_t>((3320 * (a + c) + 8192 * b) >> 14)}));
  EXPECT_EQ(consumed, 3u);
  EXPECT_EQ(st->phase, 1);
  EXPECT_EQ(History(st.get()), (std::vector<int16_t>{b, c}));

  out = Feed(st.get(), {d, e}, 8, &consumed);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0], (3320 * (c + e) + 8192 * d) >> 14);
}

TEST(ResampleTest, BlockBeforeTheNextOutputOnlyFeedsTheHistory) {
  State st = Make(8000, 48000, RESAMPLE_FILTER_LANC);
  ASSERT_EQ(st->ncoef, 11);
  ASSERT_EQ(st->nhist, 10);
  uint32_t consumed = 0;
  auto out = Feed(st.get(), {10, 20, 30, 40}, 4, &consumed);
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(consumed, 1u);
  EXPECT_EQ(st->phase, 5);
  out = Feed(st.get(), {20, 30}, 4, &consumed);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(consumed, 2u);
  EXPECT_EQ(st->phase, 3);
  EXPECT_EQ(History(st.get()), (std::vector<int16_t>{0, 0, 0, 0, 0, 0, 0, 10, 20, 30}));

  resample_reset(st.get());
  EXPECT_EQ(st->phase, 0);
  EXPECT_EQ(History(st.get()), std::vector<int16_t>(10, 0));
  EXPECT_EQ(st->ncoef, 11);
}

TEST(ResampleTest, IdentityRatesOnlyConvertOrDelay) {
  const std::vector<int16_t> signal = {5, -7, 32767, -32768, 0, 123};
  for (uint32_t kind : {RESAMPLE_FILTER_BILI, RESAMPLE_FILTER_LANC}) {
    State st = Make(8000, 8000, kind);
    uint32_t consumed = 0;
    EXPECT_EQ(Feed(st.get(), signal, 16, &consumed), signal);
    EXPECT_EQ(consumed, signal.size());
  }
  State st = Make(8000, 8000, RESAMPLE_FILTER_LAN2);
  uint32_t consumed = 0;
  const auto out = Feed(st.get(), signal, 16, &consumed);
  EXPECT_EQ(out, (std::vector<int16_t>{0, 5, -7, 32767, -32768, 0}));

  // BILI downsampling by two passes every second sample through unfiltered.
  st = Make(8000, 16000, RESAMPLE_FILTER_BILI);
  EXPECT_EQ(Feed(st.get(), signal, 16, &consumed), (std::vector<int16_t>{5, 32767, 0}));
}

TEST(ResampleTest, SmallBlocksAndRoomGiveTheSameStreamAsOneCall) {
  std::mt19937 rng(7);
  std::vector<int16_t> signal(3000);
  for (size_t i = 0; i < signal.size(); ++i) {
    signal[i] = static_cast<int16_t>(12000 * std::sin(i * 0.05) + (rng() % 4001) - 2000);
  }
  const struct {
    uint32_t out_rate, in_rate, kind;
  } kCases[] = {
      {8000, 16000, RESAMPLE_FILTER_LANC},  {16000, 8000, RESAMPLE_FILTER_LAN2},
      {8000, 48000, RESAMPLE_FILTER_LAN2},  {48000, 44100, RESAMPLE_FILTER_LAN2},
      {44100, 48000, RESAMPLE_FILTER_LANC}, {48000, 8000, RESAMPLE_FILTER_BILI},
      {12000, 8000, RESAMPLE_FILTER_LANC},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.out_rate << " from " << c.in_rate);
    State whole = Make(c.out_rate, c.in_rate, c.kind);
    ASSERT_NE(whole, nullptr);
    uint32_t consumed = 0;
    const auto expected = Feed(whole.get(), signal, 20000, &consumed);
    State pieces = Make(c.out_rate, c.in_rate, c.kind);
    const auto got = Stream(pieces.get(), signal, c.out_rate + c.in_rate);
    ASSERT_GE(got.size(), expected.size());
    EXPECT_EQ(std::vector<int16_t>(got.begin(), got.begin() + expected.size()), expected);
    const double ratio = static_cast<double>(c.out_rate) / c.in_rate;
    EXPECT_NEAR(static_cast<double>(expected.size()), signal.size() * ratio, 2.0);
  }
}

// The converter is a polyphase form of: stuff L-1 zeros after every input
// sample, convolve with the table, keep every M-th value, shift by 14 and
// saturate. numpy computes that form directly.
TEST(ResampleTest, MatchesZeroStuffedConvolutionComputedByNumpy) {
  std::mt19937 rng(11);
  std::vector<int16_t> signal(400);
  for (auto& s : signal) {
    s = static_cast<int16_t>(static_cast<int>(rng() % 65536) - 32768);
  }
  const struct {
    uint32_t out_rate, in_rate, kind;
  } kCases[] = {
      {8000, 16000, RESAMPLE_FILTER_LAN2},  {16000, 8000, RESAMPLE_FILTER_LAN2},
      {48000, 44100, RESAMPLE_FILTER_LANC}, {8000, 48000, RESAMPLE_FILTER_LANC},
      {24000, 16000, RESAMPLE_FILTER_BILI},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.out_rate << " from " << c.in_rate);
    State st = Make(c.out_rate, c.in_rate, c.kind);
    ASSERT_NE(st, nullptr);
    std::ostringstream script;
    script << "import numpy as np\nx=np.array([";
    for (auto s : signal)
      script << s << ",";
    script << "],dtype=np.int64)\nc=np.array([";
    for (auto k : Coefs(st.get()))
      script << k << ",";
    script << "],dtype=np.int64)\nL=" << st->up << "\nM=" << st->down
           << "\nup=np.zeros(len(x)*L,dtype=np.int64)\nup[::L]=x\n"
              "y=np.convolve(up,c)[:len(x)*L:M]>>14\n"
              "print(' '.join(str(v) for v in np.clip(y,-32768,32767)))\n";
    std::istringstream want(RunPython(script.str()));
    const auto got = Stream(st.get(), signal, 3);
    size_t k = 0;
    for (int64_t v; want >> v; ++k) {
      ASSERT_LT(k, got.size());
      ASSERT_EQ(got[k], v) << "output " << k;
    }
    EXPECT_EQ(k, got.size());
  }
}

TEST(ResampleTest, SaturatesFilterSumsBeyondSixteenBits) {
  // LAN2 upsampling overshoots between alternating full-scale samples.
  State st = Make(16000, 8000, RESAMPLE_FILTER_LAN2);
  std::vector<uint8_t> in;
  for (int i = 0; i < 8; ++i) {
    const int16_t v = (i / 2) % 2 ? -32768 : 32767;
    in.push_back(static_cast<uint8_t>(v & 0xFF));
    in.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  for (uint32_t fmt : {RESAMPLE_FORMAT_LEND, RESAMPLE_FORMAT_ALAW, RESAMPLE_FORMAT_ULAW}) {
    resample_reset(st.get());
    std::vector<uint8_t> out(64);
    uint32_t n = 8, m = 16;
    resample_mono(st.get(), in.data(), &n, out.data(), &m, RESAMPLE_FORMAT_LEND, fmt);
    ASSERT_EQ(m, 16u);
    bool saw_max = false, saw_min = false;
    for (uint32_t i = 0; i < m; ++i) {
      if (fmt == RESAMPLE_FORMAT_LEND) {
        const int16_t v = static_cast<int16_t>(out[2 * i] | (out[2 * i + 1] << 8));
        saw_max |= v == 32767;
        saw_min |= v == -32768;
      } else {
        const uint8_t top = fmt == RESAMPLE_FORMAT_ALAW ? 0xAA : 0x80;
        const uint8_t bottom = fmt == RESAMPLE_FORMAT_ALAW ? 0x2A : 0x00;
        saw_max |= out[i] == top;
        saw_min |= out[i] == bottom;
      }
    }
    EXPECT_TRUE(saw_max) << fmt;
    EXPECT_TRUE(saw_min) << fmt;
  }
}

TEST(ResampleTest, RefusedCallsReportNothingConsumed) {
  State st = Make(16000, 8000, RESAMPLE_FILTER_BILI);
  int16_t in[4] = {1, 2, 3, 4};
  int16_t out[8];
  const struct {
    const char* what;
    const void* in;
    uint32_t n;
    void* out;
    uint32_t room;
    uint32_t in_fmt;
    uint32_t want_n, want_room;
  } kCases[] = {
      {"null input", nullptr, 4, out, 8, RESAMPLE_FORMAT_LEND, 0, 0},
      {"null output", in, 4, nullptr, 8, RESAMPLE_FORMAT_LEND, 0, 0},
      {"no input", in, 0, out, 8, RESAMPLE_FORMAT_LEND, 0, 0},
      {"no room", in, 4, out, 0, RESAMPLE_FORMAT_LEND, 0, 0},
      {"unknown format", in, 4, out, 8, 0x3631534C, 4, 8},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    uint32_t n = c.n, room = c.room;
    resample_mono(st.get(), c.in, &n, c.out, &room, c.in_fmt, RESAMPLE_FORMAT_LEND);
    EXPECT_EQ(n, c.want_n);
    EXPECT_EQ(room, c.want_room);
    EXPECT_EQ(st->phase, 0);
  }
  // A longer table rebuilt on the live record without a longer history.
  State lanc = Make(8000, 16000, RESAMPLE_FILTER_LANC);
  init_lanczos(lanc.get(), 2);
  ASSERT_EQ(lanc->ncoef, 7);
  ASSERT_EQ(lanc->nhist, 2);
  uint32_t n = 4, room = 8;
  resample_mono(lanc.get(), in, &n, out, &room, RESAMPLE_FORMAT_LEND, RESAMPLE_FORMAT_LEND);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(room, 0u);

  n = 4;
  room = 8;
  resample_mono(st.get(), in, &n, out, &room, RESAMPLE_FORMAT_LEND, 0);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(room, 8u);
  resample_mono(nullptr, in, &n, out, &room, RESAMPLE_FORMAT_LEND, RESAMPLE_FORMAT_LEND);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(room, 0u);
}

// Runs every byte through a 1:1 converter (format conversion only).
std::vector<int16_t> DecodeAll(uint32_t fmt) {
  State st = Make(8000, 8000, RESAMPLE_FILTER_BILI);
  std::vector<uint8_t> in(256);
  for (int i = 0; i < 256; ++i)
    in[i] = static_cast<uint8_t>(i);
  std::vector<int16_t> out(256);
  uint32_t n = 256, m = 256;
  resample_mono(st.get(), in.data(), &n, out.data(), &m, fmt, RESAMPLE_FORMAT_LEND);
  EXPECT_EQ(m, 256u);
  return out;
}

std::vector<uint8_t> EncodeAll(uint32_t fmt) {
  State st = Make(8000, 8000, RESAMPLE_FILTER_LANC);
  std::vector<int16_t> in(65536);
  for (int i = 0; i < 65536; ++i)
    in[i] = static_cast<int16_t>(i - 32768);
  std::vector<uint8_t> out(65536);
  uint32_t n = 65536, m = 65536;
  resample_mono(st.get(), in.data(), &n, out.data(), &m, RESAMPLE_FORMAT_LEND, fmt);
  EXPECT_EQ(m, 65536u);
  return out;
}

TEST(ResampleTest, G711CodesMatchTheirKnownValues) {
  const auto alaw = DecodeAll(RESAMPLE_FORMAT_ALAW);
  EXPECT_EQ(alaw[0xD5], 8);
  EXPECT_EQ(alaw[0x55], -8);
  EXPECT_EQ(alaw[0xAA], 32256);
  EXPECT_EQ(alaw[0x2A], -32256);
  const auto ulaw = DecodeAll(RESAMPLE_FORMAT_ULAW);
  EXPECT_EQ(ulaw[0xFF], 0);
  EXPECT_EQ(ulaw[0x7F], 0);
  EXPECT_EQ(ulaw[0x80], 32124);
  EXPECT_EQ(ulaw[0x00], -32124);

  const auto ea = EncodeAll(RESAMPLE_FORMAT_ALAW);
  const auto eu = EncodeAll(RESAMPLE_FORMAT_ULAW);
  const struct {
    int v;
    uint8_t a, u;
  } kCodes[] = {{0, 0xD5, 0xFF}, {-1, 0x55, 0x7F}, {32767, 0xAA, 0x80}, {-32768, 0x2A, 0x00}};
  for (const auto& c : kCodes) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(ea[c.v + 32768], c.a);
    EXPECT_EQ(eu[c.v + 32768], c.u);
  }
}

TEST(ResampleTest, G711AgreesWithPythonAudioop) {
  const std::string out = RunPython(
      "import warnings\nwarnings.simplefilter('ignore')\nimport audioop, struct\n"
      "codes=bytes(range(256))\n"
      "pcm=struct.pack('<65536h',*range(-32768,32768))\n"
      "print(audioop.alaw2lin(codes,2).hex())\n"
      "print(audioop.ulaw2lin(codes,2).hex())\n"
      "print(audioop.lin2alaw(pcm,2).hex())\n"
      "print(audioop.lin2ulaw(pcm,2).hex())\n");
  const auto lines = tavik::cutil::testing::Lines(out);
  ASSERT_EQ(lines.size(), 4u);
  const std::string alaw_dec = tavik::cutil::testing::FromHex(lines[0]);
  const std::string ulaw_dec = tavik::cutil::testing::FromHex(lines[1]);
  const std::string alaw_enc = tavik::cutil::testing::FromHex(lines[2]);
  const std::string ulaw_enc = tavik::cutil::testing::FromHex(lines[3]);
  ASSERT_EQ(alaw_dec.size(), 512u);
  ASSERT_EQ(alaw_enc.size(), 65536u);

  auto le16 = [](const std::string& s, int i) {
    return static_cast<int16_t>(static_cast<uint8_t>(s[2 * i]) |
                                (static_cast<uint8_t>(s[2 * i + 1]) << 8));
  };
  const auto alaw = DecodeAll(RESAMPLE_FORMAT_ALAW);
  const auto ulaw = DecodeAll(RESAMPLE_FORMAT_ULAW);
  for (int b = 0; b < 256; ++b) {
    ASSERT_EQ(alaw[b], le16(alaw_dec, b)) << "A-law byte " << b;
    ASSERT_EQ(ulaw[b], le16(ulaw_dec, b)) << "mu-law byte " << b;
  }

  const auto ea = EncodeAll(RESAMPLE_FORMAT_ALAW);
  const auto eu = EncodeAll(RESAMPLE_FORMAT_ULAW);
  for (int i = 0; i < 65536; ++i) {
    ASSERT_EQ(ea[i], static_cast<uint8_t>(alaw_enc[i])) << "A-law of " << i - 32768;
  }
  // The mu-law encoder folds negative values by one's complement (-v - 1), the
  // form of the G.711 reference code, where audioop negates. Non-negative values
  // must agree with audioop, negative ones mirror them exactly.
  for (int v = 0; v < 32768; ++v) {
    ASSERT_EQ(eu[v + 32768], static_cast<uint8_t>(ulaw_enc[v + 32768])) << "mu-law of " << v;
    ASSERT_EQ(eu[-v - 1 + 32768], eu[v + 32768] ^ 0x80) << "mu-law of " << -v - 1;
  }
}

TEST(ResampleTest, ConvertsBetweenFormatsAtEqualRates) {
  State st = Make(8000, 8000, RESAMPLE_FILTER_BILI);
  const uint8_t big[] = {0x12, 0x34, 0xFE, 0xDC};
  uint8_t little[4] = {};
  uint32_t n = 2, m = 2;
  resample_mono(st.get(), big, &n, little, &m, RESAMPLE_FORMAT_BEND, RESAMPLE_FORMAT_LEND);
  EXPECT_EQ(m, 2u);
  EXPECT_EQ(std::vector<uint8_t>(little, little + 4),
            (std::vector<uint8_t>{0x34, 0x12, 0xDC, 0xFE}));

  // Every A-law code survives a round trip through 16-bit big-endian samples.
  std::vector<uint8_t> codes(256), be(512), back(256);
  for (int i = 0; i < 256; ++i)
    codes[i] = static_cast<uint8_t>(i);
  n = 256;
  m = 256;
  resample_mono(st.get(), codes.data(), &n, be.data(), &m, RESAMPLE_FORMAT_ALAW,
                RESAMPLE_FORMAT_BEND);
  ASSERT_EQ(m, 256u);
  n = 256;
  m = 256;
  resample_mono(st.get(), be.data(), &n, back.data(), &m, RESAMPLE_FORMAT_BEND,
                RESAMPLE_FORMAT_ALAW);
  EXPECT_EQ(back, codes);
}

}  // namespace
