#pragma once

// The front end's capture and encode chain and its video settings.
//
// Chain: init_chip starts the two co-processors; create_pipeline builds the
// chain that a configuration's pipeline type selects (a chain that exists is
// destroyed first); pipeline_init starts the chain of the stored type;
// destroy_pipeline stops and deletes the running one; deinit_chip stops the
// co-processors.
//
// Settings: every setter takes a set type (bit 1 the stored configuration
// and the settings store, bit 2 the running configuration and the running
// chain; 3 both, stored first) and returns 0, 1 for rejected arguments or a
// running change the chain cannot take, or the status of the last
// settings-store write. Getters take 1 or 2 and return 0 or 1; strings come
// as strdup copies the caller frees. All of them take one process-wide
// recursive video settings lock; the trailing context is the front-end
// object (only apply_static_settings uses it).

#include <stdint.h>

#include "imagelink/pipeline_config.h"
#include "vmark/core/Status.h"

#ifdef __cplusplus
extern "C" {
#endif

extern bool gPipelineCreated;
extern uint32_t systemVid_encDecIvaChMapTbl[295];
extern uint32_t psnr_systemVid_encDecIvaChMapTbl[295];
extern bool g_ok_to_use_mcfw;

int init_chip(void);
int deinit_chip(void);
void init_ddr_cntrl(void);
void init_iss(void);
void proc_start(void);
void proc_stop(void);
void external_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

vmark_core_status apply_static_settings(void* context);
vmark_core_status get_sensor_framerate_milli_hz(int set_type, int* frame_rate, void* context);
vmark_core_status set_sensor_framerate_milli_hz(int set_type, int frame_rate, void* context);
vmark_core_status get_sensor_dim(int set_type, int* width, int* height, void* context);
vmark_core_status set_sensor_dim(int set_type, int width, int height, void* context);
vmark_core_status get_stream_dim(unsigned int stream, int set_type, int* width, int* height,
                                 void* context);
vmark_core_status set_stream_dim(unsigned int stream, int set_type, int width, int height,
                                 void* context);
vmark_core_status get_stream_fr_div(unsigned int stream, int set_type, int* divisor, void* context);
vmark_core_status set_stream_fr_div(unsigned int stream, int set_type, int divisor, void* context);
vmark_core_status get_encode(unsigned int stream, int set_type, int* format, int* bit_rate, int* gop,
                             void* context);
vmark_core_status set_encode(unsigned int stream, int set_type, int format, int bit_rate, int gop,
                             void* context);
vmark_core_status get_quality(unsigned int stream, int set_type, int* quality, void* context);
vmark_core_status set_quality(unsigned int stream, int set_type, int quality, void* context);
vmark_core_status get_crop(unsigned int stream, int set_type, int* width, int* height, int* x0,
                           int* y0, void* context);
vmark_core_status set_crop(unsigned int stream, int set_type, int width, int height, int x0, int y0,
                           void* context);
vmark_core_status get_osd_settings(unsigned int stream, int set_type, int* time_on, int* position,
                                   char** user_string, char** time_format, void* context);
vmark_core_status set_osd_settings(unsigned int stream, int set_type, int time_on, int position,
                                   const char* user_string, const char* time_format, void* context);
vmark_core_status get_logo_settings(unsigned int stream, int set_type, int* enable, int* position,
                                    char** file_name, void* context);
vmark_core_status set_logo_settings(unsigned int stream, int set_type, int enable, int position,
                                    const char* file_name, void* context);
vmark_core_status get_h264_settings(unsigned int stream, int set_type, int* profile,
                                    int* rate_control, int* inter, void* context);
vmark_core_status set_h264_settings(unsigned int stream, int set_type, int profile,
                                    int rate_control, int inter, void* context);
vmark_core_status get_usr_rate_cntrl_settings(unsigned int stream, int set_type, int* algorithm,
                                              int* overshoot, int* max_i, int* max_p, int* max_b,
                                              int* vbr_duration, int* vbr_sensitivity,
                                              void* context);
vmark_core_status set_usr_rate_cntrl_settings(unsigned int stream, int set_type, int algorithm,
                                              int overshoot, int max_i, int max_p, int max_b,
                                              int vbr_duration, int vbr_sensitivity, void* context);
vmark_core_status get_view_box_settings(unsigned int stream, int set_type, int box, int* enable,
                                        int* x_ul, int* y_ul, int* x_lr, int* y_lr, int* luma,
                                        int* cr, int* cb, void* context);
vmark_core_status set_view_box_settings(unsigned int stream, int set_type, int box, int enable,
                                        int x_ul, int y_ul, int x_lr, int y_lr, int luma, int cr,
                                        int cb, void* context);
vmark_core_status get_wblank_settings(int set_type, int region, int* enable, int* x_ul, int* y_ul,
                                      int* x_lr, int* y_lr, int* luma, int* cr, int* cb,
                                      void* context);
vmark_core_status set_wblank_settings(int set_type, int region, int enable, int x_ul, int y_ul,
                                      int x_lr, int y_lr, int luma, int cr, int cb, void* context);
vmark_core_status get_pipeline_type(int set_type, int* type, void* context);
vmark_core_status set_pipeline_type(int set_type, int type, void* context);
vmark_core_status force_idr_frame(unsigned int stream, void* context);

#ifdef __cplusplus
}  // extern "C"

#include <string>

// Chain elements, for get_id.
enum tPipelineElement : int {
  kElemEncoder = 0,
  kElemJpegEncoder = 1,
  kElemJpegLayoutStream = 2,
  kElemOsd = 3,
  kElemWindowBlanking = 4,
};

void create_pipeline(const pipeline_config* config);
int pipeline_init();
void destroy_pipeline();
int get_id(int set_type, int element);
void get_channels(int set_type, unsigned int stream, int& scaler_channel, int& encoder_channel);
void std_create_pipeline(const pipeline_config* config, bool chain_exists);
void psnr_create_pipeline(const pipeline_config* config, bool chain_exists);
int std_pipeline_init();
int psnr_pipeline_init();
void std_destroy_pipeline();
void psnr_destroy_pipeline();
int std_get_id(int element);
int psnr_get_id(int element);
void std_get_channels(unsigned int stream, int& scaler_channel, int& encoder_channel);
void psnr_get_channels(unsigned int stream, int& scaler_channel, int& encoder_channel);
void test_for_init();
extern void* g_log_cookie;

int set_callbacks(void (*cb0)(void*), void* ctx0, void (*cb1)(void*), void* ctx1,
                  void (*cb2)(void*), void* ctx2, void (*cb3)(void*), void* ctx3);
int apply_static_settings_startup(void* context);
int apply_static_settings_full(unsigned char startup, void* context);
int platform_specific_tweak(unsigned int cmd, unsigned int arg, void* context);
bool ok_to_use_mcfw();
int get_check_out_count();
void inc_check_out_count(int n);
// Asks the consumers to give their buffers back before a rebuild; set by the
// front-end object (none until it exists).
extern void (*g_request_buffer_return)(void* context);

void update_osd_overlays(unsigned int stream);
void rgb2ycc(int r, int g, int b, int& y, int& cb, int& cr);
int resizeRGB(unsigned char* src, unsigned in_width, unsigned in_height, unsigned char** dst,
              unsigned out_width, unsigned out_height);
// The overlay text of a stream record at a time (seconds since the epoch,
// shown in local time), as update_osd_overlays sends it (cut to 80 bytes
// there); empty with *text_on false when the stream shows no text.
std::string ComposeOverlayText(const stream_params& stream, long now, bool* text_on);

#endif  // __cplusplus
