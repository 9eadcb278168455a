// Chip start-up and shut-down, the two capture and encode chains, and their
// rebuild when the stored configuration changed (apply_static_settings*).

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Internal.h"
#include "Links.h"
#include "chip/link_api.h"
#include "tavik/platform/devmem.h"
#include "vmark/core/Logging.h"

extern "C" {
bool gPipelineCreated = false;
uint32_t systemVid_encDecIvaChMapTbl[295] = {};
uint32_t psnr_systemVid_encDecIvaChMapTbl[295] = {};
}

namespace imagelink {
namespace {

constexpr uint32_t kDebugArea = 0xBFF00000;
constexpr uint32_t kVpssSystem = 0x2000004e;
constexpr uint32_t kVideoSystem = 0x1000004e;


const uint32_t kStdCreate[] = {kCapture,  kBlanking,  kScaler,   kOsd,           kSelector,
                               kJpeg,     kFramesOutVpss, kFramesIn1, kToVideo, kFromVpss,
                               kEncoder,  kBitsOutVideo,  kBitsIn1,   kBitsOutVpss, kBitsIn2};
const uint32_t kStdStart[] = {kBitsIn2,   kBitsOutVpss,   kBitsIn1,  kBitsOutVideo, kEncoder,
                              kFromVpss,  kToVideo,       kFramesIn1, kFramesOutVpss, kJpeg,
                              kSelector,  kOsd,           kScaler,   kBlanking,     kCapture};
const uint32_t kPsnrStop[] = {kCapture,   kScaler,     kSelectorIn, kFramesOut1,  kFramesIn1,
                              kToVideo,   kFromVpss,   kSelectorOut, kEncoder,    kDecoder,
                              kFramesOut2, kFramesIn2, kBitsOutVideo, kBitsIn1};
const uint32_t kPsnrStart[] = {kFramesIn2,  kFramesOut2, kBitsIn1,   kBitsOutVideo, kSelectorOut,
                               kDecoder,    kEncoder,    kFramesIn1, kFramesOut1,   kSelectorIn,
                               kFromVpss,   kToVideo,    kScaler,    kCapture};

void Info(const char* text) { Log(6, "%s", text); }

// One register bank: map it, write the pairs, unmap. False when mapping
// failed (logged).
bool WriteRegisters(int fd, uint64_t base, std::size_t size,
                    std::initializer_list<std::pair<uint32_t, uint32_t>> writes) {
  void* map = devmem_map(fd, base, size);
  if (map == MAP_FAILED) {
    external_printf("Could not open the mmap\n");
    return false;
  }
  for (const auto& [offset, value] : writes)
    *reinterpret_cast<volatile uint32_t*>(static_cast<uint8_t*>(map) + offset) = value;
  devmem_unmap(map, size);
  return true;
}

void Handshake(const char* core_name, char send, const char* wait_text, char expect,
               const char* got_text) {
  const int32_t core = RemoteDebug_getCoreId(core_name);
  RemoteDebug_putChar(kDebugArea, core, send);
  Info(wait_text);
  RemoteDebug_getChar(kDebugArea, core, expect, -1);
  if (got_text != nullptr)
    Info(got_text);
}

void Create(uint32_t id, Record& record) {
  System_linkCreate(id, record.Bytes().data(), static_cast<uint32_t>(record.Bytes().size()));
}

Record Transfer(uint32_t prev, uint32_t queue, uint32_t next, bool to_video) {
  Record r(64);
  r.U32(0, prev).U32(4, queue).U32(8, next);
  for (std::size_t o = 12; o <= 28; o += 4)
    r.I32(o, -1);
  r.U32(32, 1).I32(36, -1).U32(40, 1).U32(44, to_video ? 1 : 0).U32(48, 1);
  r.U16(52, to_video ? 0 : 1).U32(56, 30).U32(60, 30);
  return r;
}

Record HostIn(uint32_t prev, bool frames, const pipeline_callback& callback) {
  Record r(frames ? CHIP_FRAMES_IN_CREATE_SIZE : CHIP_BITS_IN_CREATE_SIZE);
  r.U32(0, prev).U32(4, 0);
  for (std::size_t o = 8; o <= 28; o += 4)
    r.I32(o, -1);
  r.U32(32, frames ? 1 : 0).I32(36, -1).U32(40, 1).U32(44, 0).U32(48, 0).U32(52, 1);
  r.U32(56, 30).U32(60, 30);
  r.Pointer(CHIP_HOST_IN_CALLBACK_OFFSET, reinterpret_cast<const void*>(callback.function));
  r.Pointer(CHIP_HOST_IN_CONTEXT_OFFSET, callback.context);
  return r;
}

Record Capture(const pipeline_config& c, uint32_t next) {
  Record r(236);
  r.U16(0, 1).U32(12, 2).U32(16, 13).U32(20, 1).U32(24, 3);
  r.I32(32, c.sensor_width).I32(72, c.sensor_width);
  r.I32(36, c.sensor_height).I32(76, c.sensor_height);
  r.U32(156, next).U32(188, 1).U32(204, kScaler).I32(208, -1).U32(216, 1);
  r.I32(220, -1).I32(224, -1).I32(228, -1);
  return r;
}

void ScalerEntry(Record& r, std::size_t at, const stream_params& s, bool last) {
  r.I32(at, s.width).I32(at + 4, s.height).U32(at + 8, 0).I32(at + 12, s.fr_div);
  r.U32(at + 16, s.fr_div < 30000 ? 1 : 0).I32(at + 20, s.crop_width).I32(at + 24, s.crop_height);
  r.I32(at + 28, s.crop_x0).I32(at + 32, s.crop_y0).U32(at + 36, 0).U32(at + 40, last ? 0 : 7);
}

Record Scaler(const pipeline_config& c, uint32_t prev, uint32_t next, int entries) {
  Record r(380);
  r.U32(0, prev).U32(4, 0).U32(8, next).U32(12, 1).U32(16, 2);
  const int order[] = {4, 0, 1, 2, 3};
  for (int e = 0; e < entries; ++e)
    ScalerEntry(r, 20 + 44 * static_cast<std::size_t>(e), c.streams[order[e]], e == 4);
  r.U32(364, 0x80).U32(368, 0x81);
  return r;
}

Record Selector(uint32_t prev, std::initializer_list<uint32_t> nexts,
                std::initializer_list<std::initializer_list<uint32_t>> queues, uint32_t word264) {
  Record r(272);
  r.U32(0, 1).U32(4, prev).U32(8, 0).U32(20, static_cast<uint32_t>(nexts.size()));
  std::size_t q = 0;
  for (uint32_t next : nexts)
    r.U32(24 + 4 * q++, next);
  q = 0;
  for (const auto& channels : queues) {
    const std::size_t e = 36 + 76 * q++;
    r.U32(e, static_cast<uint32_t>(channels.size()));
    std::size_t i = 0;
    for (uint32_t channel : channels) {
      r.U32(e + 4 + 12 * i, 0).U32(e + 8 + 12 * i, channel).U32(e + 12 + 12 * i, 1);
      ++i;
    }
  }
  r.U32(264, word264).U32(268, 1);
  return r;
}

struct RateControl {
  int algorithm, overshoot, max_i, max_p, vbr_duration, vbr_sensitivity, min_qp, sensitivity;
};

// Fills encoder entry k (stream k) and stores the effective user rate
// control of the stream. Returns the entry's words.
std::vector<uint32_t> EncoderEntry(const pipeline_config& c, unsigned int stream, bool psnr) {
  int profile = 0, mode = 0, inter = 0;
  get_h264_settings(stream, 1, &profile, &mode, &inter, nullptr);
  int alg = 0, overshoot = 100, max_i = 100, max_p = 100, max_b = 100, duration = 8,
      sensitivity = 0;
  if (get_usr_rate_cntrl_settings(stream, 1, &alg, &overshoot, &max_i, &max_p, &max_b, &duration,
                                  &sensitivity, nullptr) != 0) {
    overshoot = 100, max_i = 100, max_p = 100, duration = 8, sensitivity = 0;
  }
  RateControl rc;
  switch (mode) {
    case 1: rc = {0, 160, 100, 100, 8, 0, 5, 0}; break;
    case 2: rc = {1, 100, 90, 50, 8, 0, 10, 0}; break;
    case 3:
      rc = {alg, overshoot, max_i, max_p, duration, sensitivity, 50 - max_i * 45 / 100,
            sensitivity * 8 / 100};
      break;
    default: rc = {1, 100, 100, 100, 8, 0, 5, 0}; break;
  }
  if (inter > 1)
    rc.algorithm = 0;
  set_usr_rate_cntrl_settings(stream, 1, rc.algorithm, rc.overshoot, rc.max_i, rc.max_p, 100,
                              rc.vbr_duration, rc.vbr_sensitivity, nullptr);
  const stream_params& s = c.streams[stream];
  uint32_t codec = 24, profile_number = 100;
  if (s.format == kFormatH264) {
    codec = profile == 0 ? 7 : profile == 1 ? 8 : 9;
    profile_number = profile == 0 ? 66 : profile == 1 ? 77 : 100;
  }
  std::vector<uint32_t> w(23, 0);
  w[0] = codec;
  w[1] = profile_number;
  w[7] = static_cast<uint32_t>(int64_t{s.bit_rate} * rc.overshoot / 100);
  w[9] = (psnr ? inter > 0 : inter > 1) ? 2 : 0;
  w[10] = 5;
  w[12] = static_cast<uint32_t>(s.gop);
  w[13] = static_cast<uint32_t>(s.bit_rate);
  w[14] = static_cast<uint32_t>(inter);
  w[15] = 2;
  // A stream without a divisor (never configured) has no frame rate rather
  // than a division by zero.
  w[16] = s.fr_div > 0 ? static_cast<uint32_t>((c.sensor_frame_rate / s.fr_div) / 1000) : 0;
  w[17] = static_cast<uint32_t>(rc.algorithm);
  w[18] = static_cast<uint32_t>(rc.min_qp);
  w[19] = 50;
  w[20] = 0xFFFFFFFF;
  w[21] = static_cast<uint32_t>(rc.vbr_duration);
  w[22] = static_cast<uint32_t>(rc.sensitivity);
  return w;
}

// Word 11 is a u16 at byte 44 of the entry; the other words are u32.
void PutEntry(Record& r, std::size_t at, const std::vector<uint32_t>& w) {
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (i == 11)
      r.U16(at + 44, static_cast<uint16_t>(w[i]));
    else
      r.U32(at + 4 * i, w[i]);
  }
}

Record Encoder(const pipeline_config& c, uint32_t prev, uint32_t next, bool psnr,
               std::vector<uint32_t>* entry0) {
  Record r(436);
  r.U32(0, prev).U32(4, 0).U32(8, next);
  for (unsigned int k = 0; k < 3; ++k) {
    const auto words = EncoderEntry(c, k, psnr);
    if (k == 0 && entry0 != nullptr)
      *entry0 = words;
    PutEntry(r, 12 + 92 * k, words);
  }
  // The fourth entry feeds no stream: left empty.
  for (unsigned int k = 0; k < 4; ++k) {
    r.U32(380 + 4 * k, 30).U32(396 + 4 * k, 3);
    uint32_t vbv = static_cast<uint32_t>(uint64_t{r.Word(12 + 92 * k + 28)} * 3 / 8);
    if (!psnr && vbv < 500000)
      vbv = 500000;
    r.U32(412 + 4 * k, vbv);
  }
  return r;
}

// Steps 1 to 4 of building either chain.
void Prepare(bool chain_exists, uint32_t* map, uint32_t word1) {
  if (!chain_exists) {
    System_init();
  } else {
    destroy_pipeline();
    System_init();
    System_linkControl(kVpssSystem, 0xa008, nullptr, 0, 1);
    System_linkControl(kVpssSystem, 0xa007, nullptr, 0, 1);
  }
  System_linkControl(kVpssSystem, 0xa000, nullptr, 0, 1);
  std::memset(map, 0, 295 * 4);
  map[0] = 1;
  map[1] = word1;
  map[3] = 1;
  map[52] = 1;
  System_linkControl(kVideoSystem, 0x9008, map, 1180, 1);
}

void CreateCapture(Record& capture) {
  Create(kCapture, capture);
  System_linkControl(kCapture, 0x1000, nullptr, 0, 1);
}


}  // namespace


}  // namespace imagelink

using namespace imagelink;


extern "C" void external_printf(const char* format, ...) {
  if (g_log_cookie == nullptr)
    return;
  va_list args;
  va_start(args, format);
  vmark_core_logging_logv(g_log_cookie, VMARK_CORE_LOG_PRIORITY_INFO, format, args);
  va_end(args);
}

extern "C" void init_ddr_cntrl(void) {
  // Through the device-memory layer only: never the machine's /dev/mem.
  const int fd = devmem_open("/dev/mem", O_RDWR | O_SYNC);
  if (fd < 0) {
    external_printf("Could not open the mem file \n");
    return;
  }
  for (uint64_t base : {0x4c000000ull, 0x4d000000ull}) {
    if (!WriteRegisters(fd, base, 4096,
                        {{0x54, 0x00FEFE20}, {0x100, 0}, {0x104, 0}, {0x108, 0}, {0x120, 0x305}}))
      break;
  }
  devmem_close(fd);
}

extern "C" void init_iss(void) {
  const int fd = devmem_open("/dev/mem", O_RDWR | O_SYNC);
  if (fd < 0) {
    external_printf("Could not open the mem file \n");
    return;
  }
  WriteRegisters(fd, 0x48100000, 0x100000,
                 {{0x80D00, 2}, {0x80D10, 3}, {0x80700, 2}, {0x80720, 2}, {0x80724, 2}});
  devmem_close(fd);
}

extern "C" void proc_start(void) {
  Handshake("m3vpss", 'T', "Wait for VPSS M3 t", 't', "Got for VPSS M3 t");
  Handshake("m3video", 'T', "Wait for VIDEO M3 t", 't', "Got for VIDEO M3 t");
}

extern "C" void proc_stop(void) {
  Handshake("m3vpss", 'P', "Wait for Vpss M3 p", 'p', "Got for Vpss M3 p");
  Handshake("m3video", 'P', "Wait for VIDEO M3 p", 'p', "Got for VIDEO M3 p");
}

extern "C" int init_chip(void) {
  init_ddr_cntrl();
  init_iss();
  SYS_PRI_dmmPriSet("ISS", 0);
  SYS_PRI_dmmPriSet("HDVICP0", 1);
  SYS_PRI_dmmPriSet("DUCATI", 2);
  SYS_PRI_dmmPriSet("A8", 7);
  SYS_PRI_l3BwRegSet("ISS", 3, 3, 100, 1000);
  SYS_PRI_l3BwRegSet("HDVICP0", 0, 0, 100, 1000);
  static char params[] = "SharedRegion.entry[1].cacheEnable=TRUE;";
  SysLink_params = params;
  SysLink_setup();
  Info("Loading VPSS M3");
  FirmwareLoad_startup(MultiProc_getId("VPSS-M3"), "/opt/ipnc/firmware/ipnc_rdk_fw_m3vpss.xem3");
  Info("Loading VIDEO M3");
  FirmwareLoad_startup(MultiProc_getId("VIDEO-M3"), "/opt/ipnc/firmware/ipnc_rdk_fw_m3video.xem3");
  Info("Wait for VPSS M3 start");
  RemoteDebug_getChar(kDebugArea, RemoteDebug_getCoreId("m3vpss"), 's', -1);
  Info("Wait for VIDEO M3 start");
  RemoteDebug_getChar(kDebugArea, RemoteDebug_getCoreId("m3video"), 's', -1);
  proc_start();
  return 0;
}

extern "C" int deinit_chip(void) {
  proc_stop();
  Handshake("m3vpss", 'x', "Wait for VPSS M3 stop", 'e', nullptr);
  Handshake("m3video", 'x', "Wait for VIDEO M3 stop", 'e', nullptr);
  FirmwareLoad_shutdown(MultiProc_getId("VIDEO-M3"));
  FirmwareLoad_shutdown(MultiProc_getId("VPSS-M3"));
  SysLink_destroy();
  return 0;
}


void create_pipeline(const pipeline_config* config) {
  if (config->pipeline_type == 1)
    psnr_create_pipeline(config, gPipelineCreated);
  else
    std_create_pipeline(config, gPipelineCreated);
  gPipelineCreated = true;
}

int pipeline_init() { return PipelineType(1) == 1 ? psnr_pipeline_init() : std_pipeline_init(); }

void destroy_pipeline() {
  gPipelineCreated = false;
  if (PipelineType(2) == 1)
    psnr_destroy_pipeline();
  else
    std_destroy_pipeline();
}

void std_create_pipeline(const pipeline_config* config, bool chain_exists) {
  const pipeline_config& c = *config;
  Prepare(chain_exists, systemVid_encDecIvaChMapTbl, 2);

  Record capture = Capture(c, kBlanking);
  Record blanking(652);
  blanking.U32(0, kCapture).U32(4, 0).U32(8, kScaler);
  for (int r = 0; r < IMAGELINK_WB_REGIONS; ++r) {
    const std::size_t e = 12 + 40 * static_cast<std::size_t>(r);
    blanking.U32(e, 0).I32(e + 4, r).I32(e + 8, c.wb_en[r]).I32(e + 12, c.wb_x_ul[r]);
    blanking.I32(e + 16, c.wb_y_ul[r]).I32(e + 20, c.wb_x_lr[r]).I32(e + 24, c.wb_y_lr[r]);
    blanking.I32(e + 28, c.wb_luma[r]).I32(e + 32, c.wb_cr[r]).I32(e + 36, c.wb_cb[r]);
  }
  Record scaler = Scaler(c, kBlanking, kOsd, 5);
  Record osd(20);
  osd.U32(0, kScaler).U32(4, 0).U32(8, kSelector);
  Record selector = Selector(kOsd, {kFramesOutVpss, kToVideo, kJpeg}, {{4}, {1, 2, 3}, {0}}, 0);
  int quality = 0;
  get_quality(4, 1, &quality, nullptr);
  Record jpeg(68);
  jpeg.U32(0, kSelector).U32(4, 2).U32(8, kBitsOutVpss).U32(12, 24).U32(16, 0).U32(20, 0);
  jpeg.I32(24, quality).U32(28, 1);
  Record frames_out = Transfer(kSelector, 0, kFramesIn1, false);
  Record frames_in = HostIn(kFramesOutVpss, true, c.callbacks[0]);
  Record to_video = Transfer(kSelector, 1, kFromVpss, true);
  Record from_vpss = Transfer(kToVideo, 0, kEncoder, true);
  Record encoder = Encoder(c, kFromVpss, kBitsOutVideo, false, nullptr);
  Record bits_out = Transfer(kEncoder, 0, kBitsIn1, false);
  Record bits_in = HostIn(kBitsOutVideo, false, c.callbacks[2]);
  Record jpeg_out = Transfer(kJpeg, 0, kBitsIn2, false);
  Record jpeg_in = HostIn(kBitsOutVpss, false, c.callbacks[3]);

  CreateCapture(capture);
  Create(kBlanking, blanking);
  Create(kScaler, scaler);
  Create(kOsd, osd);
  Create(kSelector, selector);
  Create(kJpeg, jpeg);
  Create(kFramesOutVpss, frames_out);
  Create(kFramesIn1, frames_in);
  Create(kToVideo, to_video);
  Create(kFromVpss, from_vpss);
  Create(kEncoder, encoder);
  Create(kBitsOutVideo, bits_out);
  Create(kBitsIn1, bits_in);
  Create(kBitsOutVpss, jpeg_out);
  Create(kBitsIn2, jpeg_in);
  Info("Standard pipe setup done");
}

void psnr_create_pipeline(const pipeline_config* config, bool chain_exists) {
  const pipeline_config& c = *config;
  Prepare(chain_exists, psnr_systemVid_encDecIvaChMapTbl, 1);

  Record capture = Capture(c, kScaler);
  Record scaler = Scaler(c, kCapture, kToVideo, 2);
  Record to_video = Transfer(kScaler, 0, kFromVpss, true);
  Record from_vpss = Transfer(kToVideo, 0, kSelectorIn, true);
  Record selector_in = Selector(kFromVpss, {kEncoder, kFramesOut1}, {{1}, {1}}, 0);
  Record frames_out1 = Transfer(kSelectorIn, 1, kFramesIn1, false);
  Record frames_in1 = HostIn(kFramesOut1, true, c.callbacks[0]);
  std::vector<uint32_t> entry0;
  Record encoder = Encoder(c, kSelectorIn, kSelectorOut, true, &entry0);
  Record selector_out = Selector(kEncoder, {kBitsOutVideo, kDecoder}, {{0}, {0}}, 1);
  Record decoder(208);
  decoder.U32(0, kSelectorOut).U32(4, 1).U32(8, kFramesOut2).U32(12, entry0[0]);
  decoder.U32(16, entry0[1]).U32(20, 2048).U32(24, 1536).U32(32, entry0[16]);
  decoder.U32(36, entry0[13]).U32(48, 8).I32(52, -1).I32(96, -1).I32(140, -1).I32(184, -1);
  Record frames_out2 = Transfer(kDecoder, 0, kFramesIn2, false);
  Record frames_in2 = HostIn(kFramesOut2, true, c.callbacks[1]);
  Record bits_out = Transfer(kSelectorOut, 0, kBitsIn1, false);
  Record bits_in = HostIn(kBitsOutVideo, false, c.callbacks[2]);

  CreateCapture(capture);
  Create(kScaler, scaler);
  Create(kToVideo, to_video);
  Create(kFromVpss, from_vpss);
  Create(kSelectorIn, selector_in);
  Create(kFramesOut1, frames_out1);
  Create(kFramesIn1, frames_in1);
  Create(kEncoder, encoder);
  Create(kSelectorOut, selector_out);
  Create(kDecoder, decoder);
  Create(kFramesOut2, frames_out2);
  Create(kFramesIn2, frames_in2);
  Create(kBitsOutVideo, bits_out);
  Create(kBitsIn1, bits_in);
  Info("PSNR pipe setup done");
}

namespace {

int StartAndReapply(const uint32_t* order, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    System_linkStart(order[i]);
  for (unsigned int stream : {1u, 0u, 2u, 4u}) {
    int divisor = 1;
    if (get_stream_fr_div(stream, 1, &divisor, nullptr) != 0)
      divisor = 1;
    set_stream_fr_div(stream, 2, divisor, nullptr);
  }
  int result = 0;
  for (unsigned int stream = 0; stream < IMAGELINK_STREAMS; ++stream) {
    int time_on = 0, position = 0;
    char* user = nullptr;
    char* format = nullptr;
    get_osd_settings(stream, 1, &time_on, &position, &user, &format, nullptr);
    set_osd_settings(stream, 2, time_on, position, user, format, nullptr);
    free(user);
    free(format);
    int enable = 0;
    char* file = nullptr;
    get_logo_settings(stream, 1, &enable, &position, &file, nullptr);
    set_logo_settings(stream, 2, enable, position, file, nullptr);
    free(file);
    for (int box = 0; box < 2; ++box) {
      int v[8] = {};
      get_view_box_settings(stream, 1, box, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                            nullptr);
      set_view_box_settings(stream, 2, box, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                            nullptr);
    }
    int code = static_cast<int>(kFormatJpeg);
    result = get_encode(stream, 1, &code, nullptr, nullptr, nullptr);
    if (result != 0)
      code = static_cast<int>(kFormatJpeg);
    if (static_cast<image_data_type>(code) == kFormatH264) {
      int alg = 0, overshoot = 100, max_i = 100, max_p = 100, max_b = 100, duration = 8,
          sensitivity = 0;
      if (get_usr_rate_cntrl_settings(stream, 1, &alg, &overshoot, &max_i, &max_p, &max_b,
                                      &duration, &sensitivity, nullptr) != 0) {
        overshoot = 100, max_i = 100, max_p = 100, duration = 8, sensitivity = 0;
      }
      result = set_usr_rate_cntrl_settings(stream, 2, alg, overshoot, max_i, max_p, 100, duration,
                                           sensitivity, nullptr);
    }
  }
  return result;
}

// Stops from the capture onwards, deletes in the opposite order.
void StopAndDelete(const uint32_t* stop_order, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    System_linkStop(stop_order[i]);
  for (std::size_t i = count; i-- > 0;)
    System_linkDelete(stop_order[i]);
  System_deInit();
}

}  // namespace

int std_pipeline_init() { return StartAndReapply(kStdStart, std::size(kStdStart)); }
int psnr_pipeline_init() { return StartAndReapply(kPsnrStart, std::size(kPsnrStart)); }
void std_destroy_pipeline() { StopAndDelete(kStdCreate, std::size(kStdCreate)); }
void psnr_destroy_pipeline() { StopAndDelete(kPsnrStop, std::size(kPsnrStop)); }

// ---- reconfiguration: rebuilding the chain for the stored configuration

namespace {

using Guard = std::lock_guard<std::recursive_timed_mutex>;

// Polls the check-out count every 5 ms until `done` or 1000 polls.
template <typename Done>
bool WaitForCount(Done done) {
  for (int i = 0; i < 1000; ++i) {
    if (done(get_check_out_count()))
      return true;
    usleep(5000);
  }
  return done(get_check_out_count());
}

// Everything but the callbacks.
bool SameConfiguration(const pipeline_config& a, const pipeline_config& b) {
  return std::memcmp(&a, &b, offsetof(pipeline_config, callbacks)) == 0;
}

}  // namespace

extern "C" vmark_core_status apply_static_settings(void* context) {
  apply_static_settings_full(0, context);
  return VMARK_CORE_STATUS_NO_ERROR;
}

int apply_static_settings_startup(void* context) {
  return apply_static_settings_full(1, context);
}

int apply_static_settings_full(unsigned char startup, void* context) {
  {
    Guard lock(VideoLock());
    if (SameConfiguration(gPipeConfigStatic, gPipeConfigDynamic))
      return 0;
  }
  test_for_init();
  g_ok_to_use_mcfw = false;
  if (!startup && context != nullptr && g_request_buffer_return != nullptr)
    g_request_buffer_return(context);
  if (!WaitForCount([](int n) { return n == 0; }))
    Log(3,
        "Timeout waiting for buffer return prior to pipeline re-config. %d buffers still "
        "outstanding",
        get_check_out_count());
  {
    Guard lock(VideoLock());
    create_pipeline(&gPipeConfigStatic);
    gPipeConfigDynamic = gPipeConfigStatic;
    for (bool& flag : g_osd_update_required)
      flag = true;
  }
  if (startup) {
    g_ok_to_use_mcfw = true;
    return 0;
  }
  pipeline_init();
  g_ok_to_use_mcfw = true;
  if (!WaitForCount([](int n) { return n != 0; }))
    Log(3, "Timeout waiting for pipeline to restart after re-config. ");
  return 0;
}
