#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "imagelink/image_exchange.h"
#include "tavik/osa/tMsgQueue.h"
#include "tavik/pemberk/Buffer.h"
#include "tavik/pemberk/MultiOutputSourcePlugin.h"
#include "tavik/pemberk/PemberkEnv.h"
#include "tavik/settings/SettingsWatcher.h"
#include "WinBlankHandler.h"

namespace tavik::pemberk {

// The front end's stream names by stream index, and the output kinds by
// kind index; an output is named "<stream>.<kind>" ("record.video").
extern "C" __attribute__((visibility("default"))) const char* const streamNames[IMAGELINK_STREAMS];
extern "C" __attribute__((visibility("default"))) const char* const indexNames[4];

class ImageExch;

// One front-end stream the source serves.
struct ImageExchStream {
  ImageExch* owner = nullptr;  // null until the stream is started
  int index = 0;
  StreamInterface* handle = nullptr;
  const char* name = nullptr;
  std::thread* thread = nullptr;
  // The transport group's shared values; null without a group. Owned by
  // the environment.
  PemberkEnv::PluginComm* start = nullptr;
  PemberkEnv::PluginComm* bitrate_max = nullptr;
  PemberkEnv::PluginComm* bitrate_curr = nullptr;
  PemberkEnv::PluginComm* framerate_max = nullptr;
  PemberkEnv::PluginComm* framerate_div = nullptr;
};

// The "ImageExch" plug-in: the producer of live encoded video, JPEG
// snapshots, raw frames and captured audio. It builds the front end's
// capture and encode chain (init_pipeline), pulls every record of each
// stream that has an output on one exchange thread per stream, wraps it
// without copying in a pipeline buffer (the record goes back to the front
// end with the last buffer sharing it) and pushes it to the outputs the
// pipeline description connects ("t.pipeline.next.<stream>.<kind>").
//
// It also keeps each encoder's bit rate and frame-rate divider in step with
// the plug-ins of the stream's transport group, forces a key frame when one
// of them asks ("<group>_start"), applies the "Video/Overlay" settings to all
// seven streams (polled every 5 s on the runner thread), and in the PSNR
// pipeline type (1) measures the encoder's luma PSNR. Its second base serves
// window blanking over the front end's crop of stream 2 ("service").
//
// Threads: the exchange threads push, so connected sinks run on them; the
// runner thread only polls the settings. The constructor starts the threads
// and the destructor stops and joins them before the outputs go.
class ImageExch : public MultiOutputSourcePlugin, public WinBlankHandler {
 public:
  static constexpr int kStreams = IMAGELINK_STREAMS;
  static constexpr int kKinds = 4;
  static constexpr unsigned short kFrameQueueLimit = 500;

  ImageExch(PemberkEnv* env, const IPluginConfiguration& config);
  ~ImageExch() override;

  // Sleeps 5 s, then re-applies the overlay when a watched setting changed.
  // Never pushes; always true.
  bool OnGenerateBuffer(osa::TimeStruct& delay) override;
  // Applies the overlay settings to the front end's seven streams.
  void UpdateSettings();
  // Programs the front end's 16 blanking slots from the regions: a region
  // in front of the view while blanking is enabled paints its rectangle
  // (per mille of the sensor image) in its colour; every other slot is off.
  void ApplyRegions() override;

  static void ImageLinkHandlerThread(void* context);
  static void PsnrThread(void* context);

  // Overlay position code of a position ("top", "bottom") and a
  // justification ("left", "right", "center"); 0 for any other pair.
  static int PositionCode(const std::string& position, const std::string& justification);

 private:
  void StartStream(int index, const IPluginConfiguration& config);
  void StopThreads();
  // Wraps and routes one record the front end delivered.
  void Deliver(ImageExchStream& stream, const _image_buffer& record, int bitrate,
               int frame_rate);
  void Push(int stream, int kind, Buffer* buffer);

  ImageExchStream streams_[kStreams];
  Source* outputs_[kStreams][kKinds] = {};
  PemberkEnv* env_;
  std::atomic<bool> running_{true};
  int thread_priority_ = -29;
  settings::SettingsWatcher watcher_;
  int pipeline_type_ = 0;
  osa::tMsgQueue<Buffer*> frame0_q_;
  osa::tMsgQueue<Buffer*> frame1_q_;
  std::thread* psnr_thread_ = nullptr;

  bool overlay_enabled_ = false;
  bool friendly_enabled_ = false;
  bool ptz_enabled_ = false;
  bool time_enabled_ = false;
  bool logo_enabled_ = false;
  std::string logo_position_;
  std::string logo_justification_;
  std::string logo_path_;
  std::string time_format_;
  std::string background_color_;
  std::string text_color_;
  std::string position_;
  std::string justification_;
  std::string friendly_name_;
};

}  // namespace tavik::pemberk
