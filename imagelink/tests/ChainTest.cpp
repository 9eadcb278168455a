// The chains' create records and link orders, transcribed from the chain
// description for the configuration of ConfigureStored.

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "Support.h"
#include "chip/ChipInspection.h"
#include "chip/link_api.h"
#include "tavik/platform/devmem.h"

namespace {

using namespace imagelink_test;
using tavik::platform::chip::ChipCall;
using tavik::platform::chip::ChipInspection;

constexpr uint32_t kNone = 0xFFFFFFFF;

struct Field {
  std::size_t offset;
  uint32_t value;
  int width = 4;  // bytes
};

std::vector<uint8_t> Bytes(std::size_t size, const std::vector<Field>& fields) {
  std::vector<uint8_t> bytes(size, 0);
  for (const auto& f : fields)
    std::memcpy(bytes.data() + f.offset, &f.value, static_cast<std::size_t>(f.width));
  return bytes;
}

void Pointer(std::vector<Field>& fields, std::size_t offset, const void* p) {
  uint64_t v = reinterpret_cast<uintptr_t>(p);
  fields.push_back({offset, static_cast<uint32_t>(v)});
  fields.push_back({offset + 4, static_cast<uint32_t>(v >> 32)});
}

std::vector<uint8_t> Transfer(uint32_t prev, uint32_t queue, uint32_t next, bool to_video) {
  return Bytes(64, {{0, prev}, {4, queue}, {8, next}, {12, kNone}, {16, kNone}, {20, kNone},
                    {24, kNone}, {28, kNone}, {32, 1}, {36, kNone}, {40, 1},
                    {44, to_video ? 1u : 0u}, {52, to_video ? 0u : 1u, 2}, {48, 1}, {56, 30},
                    {60, 30}});
}

std::vector<uint8_t> HostIn(uint32_t prev, bool frames, uintptr_t context) {
  std::vector<Field> f = {{0, prev},  {4, 0},          {8, kNone},  {12, kNone}, {16, kNone},
                          {20, kNone}, {24, kNone},    {28, kNone}, {32, frames ? 1u : 0u},
                          {36, kNone}, {40, 1},        {44, 0},     {48, 0},     {52, 1},
                          {56, 30},    {60, 30}};
  Pointer(f, 64, reinterpret_cast<const void*>(&DummyCallback));
  Pointer(f, 72, reinterpret_cast<const void*>(context));
  return Bytes(frames ? 88 : 80, f);
}

std::vector<uint8_t> Capture(uint32_t next) {
  return Bytes(236, {{0, 1, 2}, {12, 2}, {16, 13}, {20, 1}, {24, 3}, {32, 640}, {72, 640},
                     {36, 480}, {76, 480}, {156, next}, {188, 1}, {204, 0x20000042},
                     {208, kNone}, {216, 1}, {220, kNone}, {224, kNone}, {228, kNone}});
}

// Scaler entries for streams 4, 0, 1, 2, 3: width, height, 0, divisor, on,
// crop w, h, x0, y0, 0, 7 (the fifth ends with 0).
void ScalerEntries(std::vector<Field>& f, int count) {
  const uint32_t rows[5][11] = {
      {640, 480, 0, 30000, 0, 10000, 10000, 5000, 5000, 0, 7},
      {640, 360, 0, 1, 1, 10000, 10000, 5000, 5000, 0, 7},
      {320, 240, 0, 2, 1, 5000, 5000, 100, 200, 0, 7},
      {320, 180, 0, 3, 1, 10000, 10000, 5000, 5000, 0, 7},
      {160, 120, 0, 4, 1, 10000, 10000, 5000, 5000, 0, 0},
  };
  for (int e = 0; e < count; ++e)
    for (int w = 0; w < 11; ++w)
      f.push_back({20 + 44 * static_cast<std::size_t>(e) + 4 * static_cast<std::size_t>(w),
                   rows[e][w]});
}

// Encoder entries of streams 0, 1, 2 (rate-control modes 0, 1 and 3).
void EncoderEntries(std::vector<Field>& f, bool psnr) {
  const uint32_t rows[3][23] = {
      {9, 100, 0, 0, 0, 0, 0, 2000000, 0, psnr ? 2u : 0u, 5, 0, 30, 2000000, 1, 2, 30, 1, 5, 50,
       kNone, 8, 0},
      {24, 100, 0, 0, 0, 0, 0, 1600000, 0, 2, 5, 0, 15, 1000000, 2, 2, 15, 0, 5, 50, kNone, 8, 0},
      {7, 66, 0, 0, 0, 0, 0, 600000, 0, psnr ? 2u : 0u, 5, 0, 10, 500000, 1, 2, 10, 1, 14, 50,
       kNone, 5, 4},
  };
  for (std::size_t k = 0; k < 3; ++k)
    for (std::size_t w = 0; w < 23; ++w)
      f.push_back({12 + 92 * k + 4 * w, rows[k][w], w == 11 ? 2 : 4});
  const uint32_t vbv[4] = {750000, 600000, psnr ? 225000u : 500000u, psnr ? 0u : 500000u};
  for (std::size_t k = 0; k < 4; ++k) {
    f.push_back({380 + 4 * k, 30});
    f.push_back({396 + 4 * k, 3});
    f.push_back({412 + 4 * k, vbv[k]});
  }
}

std::vector<uint8_t> Selector(uint32_t prev, std::vector<uint32_t> nexts,
                              std::vector<std::vector<uint32_t>> queues, uint32_t w264) {
  std::vector<Field> f = {{0, 1}, {4, prev}, {8, 0}, {20, static_cast<uint32_t>(nexts.size())},
                          {264, w264}, {268, 1}};
  for (std::size_t q = 0; q < nexts.size(); ++q) {
    f.push_back({24 + 4 * q, nexts[q]});
    f.push_back({36 + 76 * q, static_cast<uint32_t>(queues[q].size())});
    for (std::size_t i = 0; i < queues[q].size(); ++i) {
      f.push_back({36 + 76 * q + 4 + 12 * i, 0});
      f.push_back({36 + 76 * q + 8 + 12 * i, queues[q][i]});
      f.push_back({36 + 76 * q + 12 + 12 * i, 1});
    }
  }
  return Bytes(272, f);
}

std::map<uint32_t, std::vector<uint8_t>> StandardRecords() {
  std::map<uint32_t, std::vector<uint8_t>> r;
  r[0x2000003a] = Capture(0x20000046);
  std::vector<Field> wb = {{0, 0x2000003a}, {4, 0}, {8, 0x20000042}};
  for (uint32_t k = 0; k < 16; ++k)
    wb.push_back({12 + 40 * k + 4, k});
  for (auto f : std::vector<Field>{{8, 1}, {12, 100}, {16, 600}, {20, 300}, {24, 900}, {28, 200},
                                   {32, 60}, {36, 180}})
    wb.push_back({12 + f.offset, f.value});
  for (auto f : std::vector<Field>{{12, 1}, {16, 2}, {20, 3}, {24, 4}, {28, 5}, {32, 6}, {36, 7}})
    wb.push_back({12 + 40 * 15 + f.offset, f.value});
  r[0x20000046] = Bytes(652, wb);
  std::vector<Field> sc = {{0, 0x20000046}, {4, 0}, {8, 0x2000003d}, {12, 1}, {16, 2},
                           {364, 0x80},     {368, 0x81}};
  ScalerEntries(sc, 5);
  r[0x20000042] = Bytes(380, sc);
  r[0x2000003d] = Bytes(20, {{0, 0x20000042}, {4, 0}, {8, 0x20000020}});
  r[0x20000020] =
      Selector(0x2000003d, {0x20000017, 0x20000000, 0x2000003b}, {{4}, {1, 2, 3}, {0}}, 0);
  r[0x2000003b] = Bytes(68, {{0, 0x20000020}, {4, 2}, {8, 0x2000001c}, {12, 24}, {24, 70}, {28, 1}});
  r[0x20000017] = Transfer(0x20000020, 0, 0x3000001a, false);
  r[0x3000001a] = HostIn(0x20000017, true, 0x30);
  r[0x20000000] = Transfer(0x20000020, 1, 0x10000002, true);
  r[0x10000002] = Transfer(0x20000000, 0, 0x10000025, true);
  std::vector<Field> enc = {{0, 0x10000002}, {4, 0}, {8, 0x1000001c}};
  EncoderEntries(enc, false);
  r[0x10000025] = Bytes(436, enc);
  r[0x1000001c] = Transfer(0x10000025, 0, 0x3000001e, false);
  r[0x3000001e] = HostIn(0x1000001c, false, 0x10);
  r[0x2000001c] = Transfer(0x2000003b, 0, 0x3000001f, false);
  r[0x3000001f] = HostIn(0x2000001c, false, 0x20);
  return r;
}

std::map<uint32_t, std::vector<uint8_t>> PsnrRecords() {
  std::map<uint32_t, std::vector<uint8_t>> r;
  r[0x2000003a] = Capture(0x20000042);
  std::vector<Field> sc = {{0, 0x2000003a}, {4, 0}, {8, 0x20000000}, {12, 1}, {16, 2},
                           {364, 0x80},     {368, 0x81}};
  ScalerEntries(sc, 2);
  r[0x20000042] = Bytes(380, sc);
  r[0x20000000] = Transfer(0x20000042, 0, 0x10000002, true);
  r[0x10000002] = Transfer(0x20000000, 0, 0x10000020, true);
  r[0x10000020] = Selector(0x10000002, {0x10000025, 0x10000017}, {{1}, {1}}, 0);
  r[0x10000017] = Transfer(0x10000020, 1, 0x3000001a, false);
  r[0x3000001a] = HostIn(0x10000017, true, 0x30);
  std::vector<Field> enc = {{0, 0x10000020}, {4, 0}, {8, 0x10000021}};
  EncoderEntries(enc, true);
  r[0x10000025] = Bytes(436, enc);
  r[0x10000021] = Selector(0x10000025, {0x1000001c, 0x10000027}, {{0}, {0}}, 1);
  r[0x10000027] = Bytes(208, {{0, 0x10000021}, {4, 1}, {8, 0x10000018}, {12, 9}, {16, 100},
                              {20, 2048}, {24, 1536}, {32, 30}, {36, 2000000}, {48, 8},
                              {52, kNone}, {96, kNone}, {140, kNone}, {184, kNone}});
  r[0x10000018] = Transfer(0x10000027, 0, 0x3000001b, false);
  r[0x3000001b] = HostIn(0x10000018, true, 0x40);
  r[0x1000001c] = Transfer(0x10000021, 0, 0x3000001e, false);
  r[0x3000001e] = HostIn(0x1000001c, false, 0x10);
  return r;
}

std::vector<uint32_t> Order(const std::vector<ChipCall>& calls, ChipCall::Kind kind) {
  std::vector<uint32_t> ids;
  for (const auto& c : calls)
    if (c.kind == kind)
      ids.push_back(c.link);
  return ids;
}

class ChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OpenSettingsStore();
    ConfigureStored();
  }
  void ExpectRecords(const std::map<uint32_t, std::vector<uint8_t>>& expected) {
    EXPECT_EQ(ChipInspection::Links().size(), expected.size());
    for (const auto& [id, bytes] : expected) {
      SCOPED_TRACE(::testing::Message() << std::hex << id);
      const auto got = ChipInspection::CreateRecord(id);
      ASSERT_TRUE(got.has_value());
      ASSERT_EQ(got->size(), bytes.size());
      for (std::size_t i = 0; i < bytes.size(); ++i)
        EXPECT_EQ(static_cast<int>((*got)[i]), static_cast<int>(bytes[i])) << "byte " << std::dec << i;
    }
  }
};

TEST_F(ChainTest, StandardChainRecordsAndOrders) {
  ChipInspection::ClearCalls();
  create_pipeline(&gPipeConfigStatic);
  EXPECT_TRUE(gPipelineCreated);
  ExpectRecords(StandardRecords());
  auto calls = ChipInspection::Calls();
  // System_init, 0xa000 to the VPSS system link, the channel map to the
  // video system link, then the links; 0x1000 right after the capture.
  ASSERT_GE(calls.size(), 5u);
  EXPECT_EQ(calls[0].kind, ChipCall::Kind::kSystemInit);
  EXPECT_EQ(calls[1].command, 0xa000u);
  EXPECT_EQ(calls[1].link, 0x2000004eu);
  EXPECT_EQ(calls[2].command, 0x9008u);
  EXPECT_EQ(calls[2].link, 0x1000004eu);
  std::vector<uint8_t> map(1180, 0);
  for (auto [word, value] : {std::pair{0, 1}, {1, 2}, {3, 1}, {52, 1}})
    map[4 * word] = static_cast<uint8_t>(value);
  EXPECT_EQ(calls[2].bytes, map);
  EXPECT_EQ(calls[3].link, 0x2000003au);
  EXPECT_EQ(calls[4].command, 0x1000u);
  EXPECT_EQ(Order(calls, ChipCall::Kind::kCreate),
            (std::vector<uint32_t>{0x2000003a, 0x20000046, 0x20000042, 0x2000003d, 0x20000020,
                                   0x2000003b, 0x20000017, 0x3000001a, 0x20000000, 0x10000002,
                                   0x10000025, 0x1000001c, 0x3000001e, 0x2000001c, 0x3000001f}));
  // Building rewrote the stored user rate control of streams 0 to 2.
  EXPECT_EQ(StoredInt("strm0.rate.cntrl.usr.alg"), 1);
  EXPECT_EQ(StoredInt("strm1.rate.cntrl.usr.overshoot"), 160);
  EXPECT_EQ(StoredInt("strm1.rate.cntrl.usr.alg"), 0);
  EXPECT_EQ(StoredInt("strm2.rate.cntrl.usr.max.qual.i"), 80);
  EXPECT_EQ(StoredInt("strm0.rate.cntrl.usr.max.qual.b"), 100);

  ChipInspection::ClearCalls();
  gPipeConfigDynamic = gPipeConfigStatic;
  pipeline_init();
  destroy_pipeline();
  EXPECT_FALSE(gPipelineCreated);
  calls = ChipInspection::Calls();
  EXPECT_EQ(Order(calls, ChipCall::Kind::kStart),
            (std::vector<uint32_t>{0x3000001f, 0x2000001c, 0x3000001e, 0x1000001c, 0x10000025,
                                   0x10000002, 0x20000000, 0x3000001a, 0x20000017, 0x2000003b,
                                   0x20000020, 0x2000003d, 0x20000042, 0x20000046, 0x2000003a}));
  const std::vector<uint32_t> stop = {0x2000003a, 0x20000046, 0x20000042, 0x2000003d, 0x20000020,
                                      0x2000003b, 0x20000017, 0x3000001a, 0x20000000, 0x10000002,
                                      0x10000025, 0x1000001c, 0x3000001e, 0x2000001c, 0x3000001f};
  EXPECT_EQ(Order(calls, ChipCall::Kind::kStop), stop);
  EXPECT_EQ(Order(calls, ChipCall::Kind::kDelete),
            std::vector<uint32_t>(stop.rbegin(), stop.rend()));
  EXPECT_EQ(calls.back().kind, ChipCall::Kind::kSystemDeInit);
  EXPECT_TRUE(ChipInspection::Links().empty());
}

TEST_F(ChainTest, PsnrChainRecordsAndOrders) {
  set_pipeline_type(3, 1, nullptr);
  ChipInspection::ClearCalls();
  create_pipeline(&gPipeConfigStatic);
  ExpectRecords(PsnrRecords());
  auto calls = ChipInspection::Calls();
  std::vector<uint8_t> map(1180, 0);
  for (auto [word, value] : {std::pair{0, 1}, {1, 1}, {3, 1}, {52, 1}})
    map[4 * word] = static_cast<uint8_t>(value);
  EXPECT_EQ(calls[2].bytes, map);
  EXPECT_EQ(Order(calls, ChipCall::Kind::kCreate),
            (std::vector<uint32_t>{0x2000003a, 0x20000042, 0x20000000, 0x10000002, 0x10000020,
                                   0x10000017, 0x3000001a, 0x10000025, 0x10000021, 0x10000027,
                                   0x10000018, 0x3000001b, 0x1000001c, 0x3000001e}));
  ChipInspection::ClearCalls();
  pipeline_init();
  destroy_pipeline();
  calls = ChipInspection::Calls();
  EXPECT_EQ(Order(calls, ChipCall::Kind::kStart),
            (std::vector<uint32_t>{0x3000001b, 0x10000018, 0x3000001e, 0x1000001c, 0x10000021,
                                   0x10000027, 0x10000025, 0x3000001a, 0x10000017, 0x10000020,
                                   0x10000002, 0x20000000, 0x20000042, 0x2000003a}));
  const std::vector<uint32_t> stop = {0x2000003a, 0x20000042, 0x10000020, 0x10000017, 0x3000001a,
                                      0x20000000, 0x10000002, 0x10000021, 0x10000025, 0x10000027,
                                      0x10000018, 0x3000001b, 0x1000001c, 0x3000001e};
  EXPECT_EQ(Order(calls, ChipCall::Kind::kStop), stop);
  EXPECT_EQ(Order(calls, ChipCall::Kind::kDelete),
            std::vector<uint32_t>(stop.rbegin(), stop.rend()));
}

TEST_F(ChainTest, RebuildDestroysTheOldChainAndResetsTheVpss) {
  create_pipeline(&gPipeConfigStatic);
  gPipeConfigDynamic = gPipeConfigStatic;
  ChipInspection::ClearCalls();
  create_pipeline(&gPipeConfigStatic);
  const auto calls = ChipInspection::Calls();
  // Stop and delete of the old chain, then System_init, 0xa008, 0xa007,
  // 0xa000 to the VPSS system link.
  std::size_t i = 0;
  while (i < calls.size() && calls[i].kind != ChipCall::Kind::kSystemInit)
    ++i;
  ASSERT_LT(i + 3, calls.size());
  EXPECT_EQ(Order(std::vector<ChipCall>(calls.begin(), calls.begin() + static_cast<long>(i)),
                  ChipCall::Kind::kDelete)
                .size(),
            15u);
  EXPECT_EQ(calls[i + 1].command, 0xa008u);
  EXPECT_EQ(calls[i + 2].command, 0xa007u);
  EXPECT_EQ(calls[i + 3].command, 0xa000u);
  destroy_pipeline();
}

TEST_F(ChainTest, ElementAndChannelTablesAreTheSameForBothChains) {
  const int kIds[] = {0x10000025, 0x2000003b, 4, 0x2000003d, 0x20000046, 0, 1, 2, 4, 0, 0,
                      0x3000001e, 0x3000001f, 0x3000001a, 0x3000001b, 3, 6};
  OpenVerboseLog();
  for (int type : {0, 1, 2}) {
    SCOPED_TRACE(type);
    set_pipeline_type(3, type, nullptr);
    for (int set : {1, 2})
      for (int e = 0; e < 17; ++e)
        EXPECT_EQ(get_id(set, e), kIds[e]) << e;
    TakeLog();
    EXPECT_EQ(get_id(1, 17), -1);
    EXPECT_TRUE(Logged(TakeLog(), 6, "Invalid get_id elem 17"));
    const int kChannels[7][2] = {{1, 0}, {2, 1}, {3, 2}, {4, 0}, {0, 0}, {-1, -1}, {-1, -1}};
    for (unsigned s = 0; s < 7; ++s) {
      int sc = 9, ec = 9;
      get_channels(2, s, sc, ec);
      EXPECT_EQ(sc, kChannels[s][0]) << s;
      EXPECT_EQ(ec, kChannels[s][1]) << s;
    }
  }
}

TEST_F(ChainTest, ChipStartWritesRegistersAndShakesHandsInOrder) {
  OpenVerboseLog();
  TakeLog();
  ChipInspection::ClearCalls();
  EXPECT_EQ(init_chip(), 0);
  EXPECT_EQ(devmem_sim_read32(0x4c000054), 0x00FEFE20u);
  EXPECT_EQ(devmem_sim_read32(0x4d000120), 0x305u);
  EXPECT_EQ(devmem_sim_read32(0x48180D10), 3u);
  EXPECT_EQ(devmem_sim_read32(0x48180724), 2u);
  EXPECT_EQ(devmem_sim_open_mappings(), 0u);
  EXPECT_EQ(devmem_sim_open_descriptors(), 0u);
  EXPECT_EQ(ChipInspection::PriorityCalls(),
            (std::vector<std::string>{"dmm ISS 0", "dmm HDVICP0 1", "dmm DUCATI 2", "dmm A8 7",
                                      "l3 ISS 3 3 100 1000", "l3 HDVICP0 0 0 100 1000"}));
  EXPECT_EQ(ChipInspection::SysLinkParams(), "SharedRegion.entry[1].cacheEnable=TRUE;");
  EXPECT_NE(SharedRegion_getHeap(1), nullptr);
  EXPECT_EQ(deinit_chip(), 0);
  EXPECT_EQ(SharedRegion_getHeap(1), nullptr);
  EXPECT_EQ(ChipInspection::FirmwareLoads(),
            (std::vector<std::string>{"VPSS-M3=/opt/ipnc/firmware/ipnc_rdk_fw_m3vpss.xem3",
                                      "VIDEO-M3=/opt/ipnc/firmware/ipnc_rdk_fw_m3video.xem3"}));
  EXPECT_EQ(ChipInspection::Handshakes(),
            (std::vector<std::string>{"m3vpss<s", "m3video<s", "m3vpss>T", "m3vpss<t",
                                      "m3video>T", "m3video<t", "m3vpss>P", "m3vpss<p",
                                      "m3video>P", "m3video<p", "m3vpss>x", "m3vpss<e",
                                      "m3video>x", "m3video<e"}));
  std::vector<std::string> texts;
  for (const auto& l : TakeLog())
    if (l.priority == 6)
      texts.push_back(l.text);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Loading VPSS M3", "Loading VIDEO M3", "Wait for VPSS M3 start",
                       "Wait for VIDEO M3 start", "Wait for VPSS M3 t", "Got for VPSS M3 t",
                       "Wait for VIDEO M3 t", "Got for VIDEO M3 t", "Wait for Vpss M3 p",
                       "Got for Vpss M3 p", "Wait for VIDEO M3 p", "Got for VIDEO M3 p",
                       "Wait for VPSS M3 stop", "Wait for VIDEO M3 stop"}));
}

}  // namespace
