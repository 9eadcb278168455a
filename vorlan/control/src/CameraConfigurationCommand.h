#pragma once

#include <list>
#include <memory>
#include <string>

#include "tavik/vorlan/SoapCommand.h"
#include "tavik/vorlan/StreamTypes.h"
#include "tavik/vorlan/VideoPropertiesHandlerImp.h"
#include "tavik/vorlan/VideoStreamConfigurator.h"
#include "tavik/vorlan/imp/RtpImp.h"

struct soap;
struct CameraConfiguration__CameraConfig;
struct CameraConfiguration__VideoChannel;
struct CameraConfiguration__VideoPair;
struct CameraConfiguration__GetConfigurationResponse;
struct CameraConfiguration__SetConfiguration;

namespace tavik::vorlan {

class StreamCollection;
class StreamDescription;
class VorlanEnv;

// The objects of the web service that own the parts of the VMS's camera
// configuration record, as far as the CameraConfiguration service asks them.
// The environment's own (EnvironmentOwners) summon them from the service
// registry on each call; tests put fakes in their place. Calls run on the
// request's thread; exceptions pass to the caller.
class ICameraConfigurationOwners {
 public:
  virtual ~ICameraConfigurationOwners() = default;

  // The camera information handler; Get and Reset throw when there is none,
  // Set is skipped then.
  virtual void GetCameraInformation(const SoapContext& context,
                                    CameraConfiguration__CameraConfig& config) = 0;
  virtual void SetCameraInformation(const CameraConfiguration__CameraConfig& config) = 0;
  virtual void ResetCameraInformation() = 0;

  // The video properties handler; false (nothing done) when there is none.
  virtual bool GetVideoProperties(VideoPropertiesHandlerImp::VideoProperties& out) = 0;
  virtual bool SetVideoProperties(const VideoPropertiesHandlerImp::VideoProperties& properties) = 0;
  virtual bool ResetVideoProperties() = 0;

  // The motion detection manager: reading throws as summoning does; the
  // changes do nothing when there is none.
  virtual bool IsMotionDetectionEnabled() = 0;
  virtual void SetMotionDetectionEnabled(bool enabled) = 0;
  virtual void ResetMotionDetection() = 0;

  // The audio configuration's line-in for the Castrel system.
  virtual bool IsLineInEnabled() = 0;
  virtual void ConfigureLineInFromCastrel(bool on) = 0;

  // The RTP values of the video streams.
  virtual bool GetRtpValues(tStream::Type stream, imp::RtpImp::tValues& out) = 0;
  virtual bool TestRtpValues(const imp::RtpImp::tValues& values) = 0;
  virtual bool SetRtpValues(tStream::Type stream, const imp::RtpImp::tValues& values) = 0;

  // The stream configuration object: a configurator of the current streams
  // before `count` without extra reservation, saving, and the preset reset.
  virtual std::unique_ptr<VideoStreamConfigurator> CreateStreamConfigurator(
      tStream::Type count) = 0;
  virtual void SaveConfiguration(const std::unique_ptr<VideoStreamConfigurator>& cfg) = 0;
  virtual void SelectFirstValidPreset() = 0;

  // Ends every VMS session of the stream manager, when there is one.
  virtual void DisconnectAllStreams() = 0;

  // How many media profiles use the video encoder configuration `token`.
  virtual int GetVideoEncoderUseCount(const std::string& token) = 0;
};

// The owners as the environment holds them.
std::unique_ptr<ICameraConfigurationOwners> EnvironmentOwners(VorlanEnv* env);

// The work of one CameraConfiguration request ("CameraConfiguration:Get",
// ":Set", ":Reset"): reads the record from the owners of its parts, hands
// each part of a written record to its owner, and reconfigures the streams
// only for a video pair that differs from the current one. The VMS's
// prune-stored-video flags live in the settings groups
// "Castrel/Compatibility/CameraConfiguration/Stream#<type>".
//
// Records it builds live in the request's memory. One request's thread.
// Client mistakes throw ClientFaultException; failures of the owners pass on.
class CameraConfigurationCommand : public SoapCommand {
 public:
  static constexpr const char* kPruneGroupPrefix =
      "Castrel/Compatibility/CameraConfiguration/Stream#";
  static constexpr const char* kPruneKey = "PruneStoredVideo";

  CameraConfigurationCommand(const char* name, struct soap* soap,
                             ICameraConfigurationOwners& owners);
  ~CameraConfigurationCommand() override;

  const SoapContext& GetContext() const { return context; }

  int GetMotionDetectionEnable();
  int GetAudioEnable();
  // Of the video stream; 0 when it has none.
  int GetTTL(tStream::Type type);
  int GetMaxPacketSize(tStream::Type type);
  // The stored flag (1 or 0) in the request's memory; null when none is stored.
  int* GetPruneStoredVideoElement(tStream::Type type);

  // Null unless the stream is configured and some media profile uses its
  // video encoder configuration.
  CameraConfiguration__VideoChannel* CreateVideoChannel(const StreamDescription& stream);
  // osa::Exception "Cannot translate <name>" for an encoding without a
  // Castrel name.
  void ConfigureVideoChannelFromStream(CameraConfiguration__VideoChannel& channel,
                                       const StreamDescription& stream);
  // The current pair, or the pair of `streams`, each channel with its flag.
  CameraConfiguration__VideoPair* CreateVideoPair();
  CameraConfiguration__VideoPair* CreateVideoPair(const StreamCollection& streams);
  bool IsUpdateRequired(const CameraConfiguration__VideoPair& pair);
  bool IsUpdateRequired(const CameraConfiguration__VideoPair& pair,
                        const VideoStreamConfigurator& cfg);
  // Primaries, then secondaries, by their video settings; names and flags
  // are not compared.
  static bool VideoPairsEqual(const CameraConfiguration__VideoPair* a,
                              const CameraConfiguration__VideoPair* b);

  // Values of 0 or less leave the stored ones; "commit failed" when the
  // streaming service refuses them.
  void ConfigureTTLAndMTU(int ttl, int mtu);
  void DefaultTTLAndMTU();
  void ConfigureStreams(const CameraConfiguration__VideoPair* pair);
  void ConfigureStreamFromVideoChannel(tStream::Type type, VideoStreamConfigurator& cfg,
                                       const CameraConfiguration__VideoChannel& channel);
  // The option equal to `target`, else the nearest, the earlier on a tie;
  // the options are not empty.
  static int NearestFrameRate(const std::list<int>& options, int target);
  // The option of the smallest squared distance to width x height, the
  // earlier on a tie; the options are not empty.
  static VideoStreamConfigurator::tDim NearestSize(
      const std::list<VideoStreamConfigurator::tDim>& options, int width, int height);
  // Nothing without a flag.
  void ConfigurePruneStoredVideo(tStream::Type type, const int* flag);
  // Below 0 leaves the state; 0 off; above 0 on.
  void ConfigureMotionDetection(int value);
  void ConfigureAudio(int value);

  // The three operations.
  CameraConfiguration__CameraConfig* GetConfiguration();
  void SetConfiguration(const CameraConfiguration__CameraConfig* config);
  void ResetConfiguration();

 protected:
  ICameraConfigurationOwners& owners_;
};

class CameraConfigurationGetCommand : public CameraConfigurationCommand {
 public:
  CameraConfigurationGetCommand(struct soap* soap, ICameraConfigurationOwners& owners,
                                CameraConfiguration__GetConfigurationResponse* response)
      : CameraConfigurationCommand("CameraConfiguration:Get", soap, owners), response_(response) {}

 protected:
  int DoExecute() override;

 private:
  CameraConfiguration__GetConfigurationResponse* response_;
};

class CameraConfigurationSetCommand : public CameraConfigurationCommand {
 public:
  CameraConfigurationSetCommand(struct soap* soap, ICameraConfigurationOwners& owners,
                                const CameraConfiguration__SetConfiguration* request)
      : CameraConfigurationCommand("CameraConfiguration:Set", soap, owners), request_(request) {}

 protected:
  int DoExecute() override;

 private:
  const CameraConfiguration__SetConfiguration* request_;
};

class CameraConfigurationResetCommand : public CameraConfigurationCommand {
 public:
  CameraConfigurationResetCommand(struct soap* soap, ICameraConfigurationOwners& owners)
      : CameraConfigurationCommand("CameraConfiguration:Reset", soap, owners) {}

 protected:
  int DoExecute() override;
};

}  // namespace tavik::vorlan
