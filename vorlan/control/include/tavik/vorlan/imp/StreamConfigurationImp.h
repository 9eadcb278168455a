#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tavik/core/IniFile.h"
#include "tavik/vorlan/IVorlanService.h"
#include "tavik/vorlan/PipeMgrComponentCollection.h"
#include "tavik/vorlan/ResourceCollection.h"
#include "tavik/vorlan/StreamCollection.h"
#include "tavik/vorlan/StreamDescription.h"
#include "tavik/vorlan/VideoStreamConfigurator.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::vorlan {
class VorlanEnv;
}  // namespace tavik::vorlan

namespace tavik::vorlan::imp {

// The web service's one owner of the camera's video stream configuration.
//
// Builds configurators of the current three video streams (and the three
// audio streams riding along) from the stored settings "Video/Streams/
// Current*" and from the encoder chain (img_param, castrel_stream_config over
// IPC), holds the presets "Video/Streams/Preset#*", and saves a configuration:
// checks and books it (consumer "Video"), reconfigures the RTSP server, the RTP
// stream controllers, the stream signing, the encoder chain and the audio
// front end, tells the subscribers, and only then writes the settings. At
// construction an invalid stored configuration is replaced by the first valid
// preset.
//
// Thread-safe: building configurators, saving, selecting a preset, updating
// the RTSP port and changing the subscriber list are serialised by one
// recursive mutex, held across the IPC calls and settings writes of an
// operation (the initiators are used only under it). Subscribers are called
// on the saving thread with that mutex held: a subscriber may call back into
// this object on its own thread, but must not wait for another thread that
// needs the object.
class StreamConfigurationImp : public IVorlanService {
 public:
  // Told of every saved configuration before its settings are written.
  class IStreamConfigurationChangeSubscriber {
   public:
    virtual ~IStreamConfigurationChangeSubscriber();
    virtual void StreamConfigurationChange(const StreamCollection& streams) = 0;
  };

  static constexpr const char* kCurrentPrefix = "Video/Streams/Current";
  static constexpr const char* kPresetPrefix = "Video/Streams/Preset#";
  static constexpr const char* kConsumer = "Video";

  // Builds the platform's component collection, hands it the capability
  // settings ("Analytics*", "Device/Capabilities*") and runs Init. Throws
  // what Init throws (VmarkApiException for the initiators and the image
  // sensor); nothing stays allocated then.
  explicit StreamConfigurationImp(VorlanEnv* env);
  // Over a given collection; the capability settings are not fetched.
  StreamConfigurationImp(
      VorlanEnv* env, std::shared_ptr<streamconfiguration::PipeMgrComponentCollection> components);
  ~StreamConfigurationImp() override;
  StreamConfigurationImp(const StreamConfigurationImp&) = delete;
  StreamConfigurationImp& operator=(const StreamConfigurationImp&) = delete;

  // The environment's object, created on first use; throws what creating it
  // throws, or "Invalid type registered for imp<type>".
  static StreamConfigurationImp* Get();
  // The object, created on first use when registered; null otherwise.
  static StreamConfigurationImp* TryGet();
  // "record_video" for stream 0, "view_video" for 1; osa::Exception
  // "Invalid stream type" otherwise.
  static std::string VideoAPITargetId(tStream::Type type);

  // A configurator holding the current configuration of the video streams
  // before `count` (3: all), the stored quick-view stream (restored to its
  // defaults when it is missing) and the audio streams; its base reservation
  // is the system's use of everything but "Video" (35 CPU when that is 0)
  // plus `reservation`. Settings failures throw.
  std::unique_ptr<VideoStreamConfigurator> CreateStreamConfigurator(
      tStream::Type count, const ResourceCollection& reservation);
  std::unique_ptr<VideoStreamConfigurator> CreateStreamConfigurator(
      const ResourceCollection& reservation);

  // Checks, books, reconfigures, tells the subscribers and writes the
  // settings; a configuration equal to the current one does nothing at all.
  // ClientFaultException "Missing Mjpeg Stream configuration", "Invalid
  // configuration" or "Invalid RTP configuration"; the stored settings stay
  // untouched by every failure.
  void SaveConfiguration(const std::unique_ptr<VideoStreamConfigurator>& cfg);

  // "Video/Streams/Preset#*" into `ini`, and the preset groups ("Video/
  // Streams/Preset#1", ...) in byte order.
  void ReadPresetsIni(core::IniFile& ini, std::list<std::string>& groups);
  // A configurator whose three video streams are those of the preset.
  std::unique_ptr<VideoStreamConfigurator> LoadPresets(const core::IniFile& ini,
                                                       const std::string& group);
  // osa::Exception "No valid presets found" when none passes CheckStreams.
  std::unique_ptr<VideoStreamConfigurator> GetFirstValidPreset();
  // Saves the first valid preset; failures are logged, never thrown.
  void SelectFirstValidPreset();
  void CheckInitialConfiguration();
  // Calls every subscriber in order; their exceptions are swallowed.
  void FireStreamConfigurationChanged(const StreamCollection& streams);
  bool GetSensorSize(int width, int height, int& sensor_width, int& sensor_height);

  void AddSubscriber(IStreamConfigurationChangeSubscriber* subscriber);
  // Removes every entry of the subscriber.
  void RemoveSubscriber(IStreamConfigurationChangeSubscriber* subscriber);

  // The current video streams before `count` from the encoder chain and all
  // audio streams from the audio configuration; logs and stops at the first
  // failure, never throws.
  void InitCurrentStreams(VideoStreamConfigurator& cfg, tStream::Type count);
  // One stream's encoder values from img_param (link of its stream type).
  void InitVideoStream(StreamDescription& desc, int sensor_framerate_milli_hz, bool use_rtp);
  void InitCastrelSigning(StreamDescription& desc);
  // Pushes a configuration into the RTSP server, the RTP controllers, the
  // signing, the encoder chain and the audio front end; false after logging
  // the first failure (the steps before it stay done).
  bool ReconfigureStreamingService(const VideoStreamConfigurator& cfg);
  void ReconfigureVideoStream(const StreamDescription& desc, int source_width, int source_height,
                              int sensor_framerate_milli_hz);
  // A crop region (hundredths of a percent) mapped onto the sensor's active
  // area, in place.
  void AdjustCropRegion(int& width, int& height, int& x0, int& y0) const;
  void ReconfigureCastrelSigning(const StreamDescription& desc);
  // Moves the RTSP server to the network configuration's port; throws
  // VmarkApiException.
  void UpdateRtspPort();
  // "[RTSP]Port" of the network configuration service; 554 with a warning
  // when it cannot be asked or answers no port in 1..65535.
  int GetRtspPort();
  // The port of the network configuration service's answer to
  // {"settings":["[RTSP]Port"]}: its number rounded, when it is one of 1 to
  // 65535; none for anything else.
  static std::optional<int> RtspPortFromAnswer(const std::string& answer);
  // UpdateRtspPort, then the spare streaming capacity; logs failures.
  void ReconfigureRtspServer(int leftover_resource);

  // The MPEG-4 encoder takes 352 x 240 (set at construction).
  std::atomic<bool> _mpeg4Supported{false};

 private:
  void Init();
  void DestroyInitiators();
  std::unique_ptr<VideoStreamConfigurator> NewConfigurator(const ResourceCollection& base) const;
  void AddMjpegStreamIfMissing(VideoStreamConfigurator& cfg);

  core::Logger* _logger;
  VorlanEnv* env_;
  void* _videoCookie = nullptr;
  void* _castrelConfigCookie = nullptr;
  void* _rtspCookie = nullptr;
  // The active area of the sensor, from its border.
  float _sensorWidthRatio = 1.0F;
  float _sensorHeightRatio = 1.0F;
  float _sensorXOffsetRatio = 0.5F;
  float _sensorYOffsetRatio = 0.5F;
  std::shared_ptr<streamconfiguration::PipeMgrComponentCollection> _pipeMgrComponents;
  mutable std::recursive_mutex mutex_;
  std::list<IStreamConfigurationChangeSubscriber*> _subscribers;  // Guarded by mutex_.
};

}  // namespace tavik::vorlan::imp
