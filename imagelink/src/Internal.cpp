// What the library's parts share beneath the chain and the video settings:
// the configurations and flags, the video settings lock, logging, link
// controls and the table of chain elements. Nothing here calls the chain or
// the settings functions.

#include <cstdarg>

#include "Internal.h"
#include "Links.h"
#include "chip/link_api.h"
#include "vmark/core/Logging.h"

extern "C" {
pipeline_config gPipeConfigStatic = {};
pipeline_config gPipeConfigDynamic = {};
pipeline_config gAudioConfigStatic = {};
pipeline_config gAudioConfigDynamic = {};
bool g_ok_to_use_mcfw = false;
}

void (*g_request_buffer_return)(void* context) = nullptr;

void* g_log_cookie = nullptr;

namespace imagelink {

int (*g_give_back)(ImageLink* owner, unsigned int stream, const _image_buffer* record) = nullptr;

std::recursive_timed_mutex& VideoLock() {
  static std::recursive_timed_mutex lock;
  return lock;
}

bool g_osd_update_required[IMAGELINK_STREAMS] = {true, true, true, true, true, true, true};

namespace {

int g_check_out_count = 0;

int StdTable(int element) {
  switch (element) {
    case 0: return static_cast<int>(kEncoder);
    case 1: return static_cast<int>(kJpeg);
    case 2: return 4;
    case 3: return static_cast<int>(kOsd);
    case 4: return static_cast<int>(kBlanking);
    case 5: return 0;
    case 6: return 1;
    case 7: return 2;
    case 8: return 4;
    case 9: return 0;
    case 10: return 0;
    case 11: return static_cast<int>(kBitsIn1);
    case 12: return static_cast<int>(kBitsIn2);
    case 13: return static_cast<int>(kFramesIn1);
    case 14: return static_cast<int>(kFramesIn2);
    case 15: return 3;
    case 16: return 6;
    default:
      Log(6, "Invalid get_id elem %d", element);
      return -1;
  }
}

void ChannelTable(unsigned int stream, int& sc, int& ec) {
  static const int kScalerChannel[] = {1, 2, 3, 4, 0};
  static const int kEncoderChannel[] = {0, 1, 2, 0, 0};
  if (stream > 4) {
    sc = ec = -1;
    return;
  }
  sc = kScalerChannel[stream];
  ec = kEncoderChannel[stream];
}

}  // namespace

void Log(int priority, const char* format, ...) {
  if (g_log_cookie == nullptr)
    return;
  va_list args;
  va_start(args, format);
  vmark_core_logging_logv(g_log_cookie, static_cast<vmark_core_log_priority>(priority), format,
                          args);
  va_end(args);
}

void Control(uint32_t link, uint32_t command, std::vector<uint32_t> words) {
  System_linkControl(link, command, words.data(), static_cast<uint32_t>(words.size() * 4), 1);
}

// As get_pipeline_type: the stored (1) or running configuration's type.
int PipelineType(int set_type) {
  std::lock_guard<std::recursive_timed_mutex> lock(VideoLock());
  const pipeline_config& config = set_type == 1 ? gPipeConfigStatic : gPipeConfigDynamic;
  return static_cast<int>(config.pipeline_type);
}

}  // namespace imagelink

using namespace imagelink;

bool ok_to_use_mcfw() { return g_ok_to_use_mcfw; }
int get_check_out_count() { return __atomic_load_n(&g_check_out_count, __ATOMIC_RELAXED); }
void inc_check_out_count(int n) { __atomic_add_fetch(&g_check_out_count, n, __ATOMIC_RELAXED); }

void test_for_init() {
  if (g_log_cookie == nullptr)
    vmark_core_logging_init("imagelink", &g_log_cookie);
}

int std_get_id(int element) { return StdTable(element); }
int psnr_get_id(int element) { return StdTable(element); }
void std_get_channels(unsigned int stream, int& sc, int& ec) { ChannelTable(stream, sc, ec); }
void psnr_get_channels(unsigned int stream, int& sc, int& ec) { ChannelTable(stream, sc, ec); }

int get_id(int set_type, int element) {
  return PipelineType(set_type) == 1 ? psnr_get_id(element) : std_get_id(element);
}

void get_channels(int set_type, unsigned int stream, int& sc, int& ec) {
  if (PipelineType(set_type) == 1)
    psnr_get_channels(stream, sc, ec);
  else
    std_get_channels(stream, sc, ec);
}
