#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "tavik/core/IniFile.h"
#include "tavik/vorlan/StreamTypes.h"
#include "tavik/vorlan/VideoStreamConfigurator.h"
#include "tavik/vorlan/onvif/MediaProfiles.h"

struct tt__IntRange;
struct tt__VideoResolution;
struct tt__VideoRateControl;
struct tt__VideoSource;
struct tt__VideoSourceConfiguration;
struct tt__VideoSourceConfigurationOptions;
struct Media__VideoSourceMode;
struct tt__MetadataConfiguration;
struct tt__MulticastConfiguration;
struct tt__MediaUri;
struct tt__VideoEncoderConfiguration;
struct vxm__VantrelConfiguration;
struct tt__Profile;
struct tt__PTZConfiguration;
struct tt__AudioSource;
struct tt__AudioSourceConfiguration;
struct tt__AudioSourceConfigurationOptions;
struct tt__AudioEncoderConfiguration;
struct tt__AudioEncoderConfigurationOptions;
struct tt__VideoEncoderConfigurationOptions;

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::vorlan {
class SoapContext;
class StreamDescription;
}  // namespace tavik::vorlan

namespace tavik::vorlan::onvif {

class IMediaPtzSource;

// The media service's way to the camera's stream configuration, made per
// request on the operation's stack.
//
// Configuration tokens: video source (configuration) "0", video encoder
// configurations "0" (primary stream, stream type 0) and "1" (secondary
// stream, stream type 1), audio source (configuration) "0", audio encoder
// configuration "0", video source modes "0" to "3". The checks compare whole
// texts ("00" is no token).
//
// At construction it reads "ONVIF/Media/*" once into a snapshot that its own
// writes keep current (WriteAndMerge merges each value into the snapshot and
// the settings server). Reply records live in the request's memory. Every
// stream change is made on a configurator and reaches the camera only through
// SaveConfiguration, which fits the streams to the camera's resources first.
//
// Faults are those of Fault::Generate (named by their last subcode below);
// framework exceptions (osa::Exception) and std::out_of_range of a missing
// stream pass to the operation. One thread: the process-wide caches (the
// largest resolution per aspect ratio, the full GOP-length range) take no
// lock, as the web service serves one request at a time.
class MediaHelper {
 public:
  // The sensor modes: 30 or 25 frames per second, 16:9 or 4:3.
  enum tVideoSourceMode : int {
    kMode30fps16x9 = 0,
    kMode30fps4x3 = 1,
    kMode25fps16x9 = 2,
    kMode25fps4x3 = 3,
  };
  static constexpr int kVideoSourceModeCount = 4;

  static constexpr const char* kVideoSourceConfigurationPrefix =
      "ONVIF/Media/VideoSourceConfiguration#";
  static constexpr const char* kVideoEncoderConfigurationPrefix =
      "ONVIF/Media/VideoEncoderConfiguration#";
  static constexpr const char* kAudioSourceConfigurationPrefix =
      "ONVIF/Media/AudioSourceConfiguration#";
  static constexpr const char* kAudioEncoderConfigurationPrefix =
      "ONVIF/Media/AudioEncoderConfiguration#";

  // The builder of one encoding's options (GetEncoderSpecificOptions).
  using OptionsBuilder = std::function<void(MediaHelper&, const VideoStreamConfigurator&, int,
                                            tt__VideoEncoderConfigurationOptions*)>;

  // Summons the PTZ configuration source of the request's environment (none
  // when it cannot be made: profiles then show no PTZ configuration) and
  // reads the snapshot with the request's settings client, whose exceptions
  // pass.
  explicit MediaHelper(SoapContext* context);
  ~MediaHelper();
  MediaHelper(const MediaHelper&) = delete;
  MediaHelper& operator=(const MediaHelper&) = delete;

  // 0 for "0", 1 for "1", -1 for any other text (the empty one too).
  static tStream::Type GetStreamTypeFromVideoToken(const std::string& token);
  // "0" for stream type 0, "1" for 1, the empty text for any other type.
  static std::string GetVideoTokenFromStreamType(tStream::Type type);
  static bool ValidVideoSource(const std::string& token);
  static bool ValidAudioSource(const std::string& token);
  static bool ValidAudioEncoder(const std::string& token);
  // True for "0" and "1".
  static bool ValidVideoEncoder(const std::string& token);

  // All current streams; the caller owns the configurator.
  static std::unique_ptr<VideoStreamConfigurator> CreateVideoStreamConfigurator();
  // Only for the full GOP-length and bit-rate ranges.
  static std::unique_ptr<VideoStreamConfigurator> CreateEmptyVideoStreamConfigurator();

  tt__IntRange* CreateIntRange(int min, int max) const;
  static bool IsInIntRange(int value, const tt__IntRange& range);

  // The profile store's operations.
  void DeleteMediaProfile(const std::string& profile);
  void AddVideoSourceConfiguration(const std::string& profile, const std::string& config);
  void AddVideoEncoderConfiguration(const std::string& profile, const std::string& config);
  void AddAudioSourceConfiguration(const std::string& profile, const std::string& config);
  // Switches the primary line-in to G.711 mu-law first (it stays so when
  // the store refuses).
  void AddAudioEncoderConfiguration(const std::string& profile, const std::string& config);
  void AddPtzConfiguration(const std::string& profile, const std::string& config);
  void RemoveVideoSourceConfiguration(const std::string& profile);
  void RemoveVideoEncoderConfiguration(const std::string& profile);
  void RemoveAudioSourceConfiguration(const std::string& profile);
  void RemoveAudioEncoderConfiguration(const std::string& profile);
  void RemovePtzConfiguration(const std::string& profile);
  int GetAudioSourceUseCount(const std::string& config) const;
  int GetAudioEncoderUseCount(const std::string& config) const;
  int GetVideoSourceUseCount(const std::string& config) const;
  int GetVideoEncoderUseCount(const std::string& config) const;
  int GetPtzUseCount(const std::string& config) const;

  // Always none: the media service keeps no metadata configuration.
  void GetMetadataConfigurations(int* count, tt__MetadataConfiguration** configurations) const;

  // The profile's encoder stream into `stream`; false when the profile is
  // unknown or has no (valid) encoder configuration.
  bool TryGetVideoEncoderConfigFromProfile(const std::string& profile, StreamDescription& stream);
  bool TryGetAudioEncoderConfigFromProfile(const std::string& profile, StreamDescription& stream);

  // "Name" of the group prefix + token, else `defaultName`. ter:NoConfig
  // when the group does not exist.
  std::string GetName(const std::string& prefix, const std::string& token,
                      const std::string& defaultName) const;
  // ter:NoConfig when the group does not exist, then ter:ConfigModify for a
  // name that breaks the name rules.
  void SaveName(const std::string& prefix, const std::string& token, const std::string& name);
  // One value into the snapshot and the settings server (a number with 16
  // significant digits).
  void WriteAndMerge(const std::string& group, const std::string& key, const std::string& text);
  void WriteAndMerge(const std::string& group, const std::string& key, double value);

  // Video source, its configuration and options, and the source modes.
  //
  // The one source "0", with the imaging service's settings when the
  // environment has an imaging source.
  void GetVideoSources(int* count, tt__VideoSource** sources);
  // An empty token: ter:NoConfig with `mustExist`, else nothing filled; any
  // token but "0" and "1": ter:NoConfig.
  void GetVideoSourceConfiguration(const std::string& token, tt__VideoSourceConfiguration** record,
                                   bool mustExist);
  void GetVideoSourceConfigurations(int* count, tt__VideoSourceConfiguration** records);
  // ter:NoProfile (unknown profile), ter:NoConfig.
  tt__VideoSourceConfigurationOptions* GetVideoSourceConfigurationOptions(
      const std::string& profile, const std::string& config);
  // Only the name changes. ter:NoConfig, ter:ConfigModify (no Bounds, Bounds
  // outside the options, another source).
  void SetVideoSourceConfiguration(const tt__VideoSourceConfiguration* record);
  void GetVideoSourceModes(const std::string& source, int* count, Media__VideoSourceMode** modes);
  void GetVideoSourceMode(const std::string& token, const VideoStreamConfigurator& cfg,
                          tVideoSourceMode mode, Media__VideoSourceMode** record);
  // ter:InvalidArgs (no mode token), ter:ConfigModify (not saved).
  void SetVideoSourceMode(const std::string& source, const std::string& mode);

  // The mode of the primary stream's aspect and the sensor rate;
  // osa::Exception without frame source, for an unconfigured primary stream
  // or a sensor rate other than 30000 and 25000.
  static tVideoSourceMode GetActiveVideoSourceMode(const VideoStreamConfigurator& cfg);
  // Moves the three streams to the mode's aspect and to rates of the
  // primary stream's list for it; the caller saves.
  static void ApplyVideoSourceMode(VideoStreamConfigurator& cfg, tVideoSourceMode mode);
  // The sensor rate (frames per kilosecond); 0 without frame source.
  int GetMaxFrameratePerKSec(const VideoStreamConfigurator& cfg) const;
  // The stream's full frame rates pruned for the mode, largest first.
  static void GetFrameRateOptions(tStream::Type type, const VideoStreamConfigurator& cfg,
                                  tVideoSourceMode mode, std::list<int>& rates);
  // Keeps r when r != 0, r <= base and base mod r <= 1 (base 25000 in modes
  // 2 and 3, else 30000).
  static void pruneFrameRateOptions(const std::list<int>& rates, tVideoSourceMode mode,
                                    std::list<int>& kept);
  // The first rate not above `rate`, else the last; osa::Exception for an
  // empty list.
  static int matchToClosestValidFramerate(const std::list<int>& rates, int rate);
  // The stream's full sizes, largest first, of the active mode's aspect.
  static void GetImageDimensionOptions(tStream::Type type, const VideoStreamConfigurator& cfg,
                                       std::list<VideoStreamConfigurator::tDim>& dims);

  // Fitting a stream (on the caller's configurator) and saving.
  // ter:ConfigModify for a missing or unoffered resolution.
  void SetResolution(tStream::Type type, VideoStreamConfigurator& cfg,
                     const tt__VideoResolution* resolution);
  // ter:ConfigModify for a frame rate outside the offered ones (or none).
  void SetRateControl(tStream::Type type, VideoStreamConfigurator& cfg,
                      const tt__VideoRateControl* rateControl);
  void SetBitRate(tStream::Type type, VideoStreamConfigurator& cfg, int kbps);
  // ter:ConfigModify outside the full GOP-length range.
  void SetEncodingGov(tStream::Type type, int gov, VideoStreamConfigurator& cfg);
  void GetBitrateRange(int encodingType, int& min, int& max, int& defaultBitrate) const;
  void GetGopRange(int& min, int& max) const;
  int GetSuggestedGop(tStream::Type type, const VideoStreamConfigurator& cfg) const;
  // The first listed rate not above `rate` into `rate`; false when none.
  static bool FindFramerateOrNextSmallest(tStream::Type type, const std::list<int>& rates,
                                          int& rate);
  bool IsFramerateInRange(tStream::Type type, const VideoStreamConfigurator& cfg, int rate) const;
  // Lowers the frame rate along the list until the stream has a bit-rate
  // range, then clamps its bit rate; false (rate restored) when it cannot.
  bool AdjustFrameRateAndBits(VideoStreamConfigurator& cfg, tStream::Type type);
  // Fits (secondary, then primary; ter:ConfigModify when the primary cannot
  // be fitted) and saves; false when the stream configuration refuses.
  bool SaveConfiguration(std::unique_ptr<VideoStreamConfigurator> cfg);

  // The RTSP side of a profile's streams. Every IPC call opens its own
  // rtsp_server_config initiator and closes it again, and waits up to 5000 ms.
  //
  // The presentation name under which the RTSP server publishes the
  // profile's stream (its video encoder's stream, with the audio when the
  // profile has the audio encoder), "" when the server names none or cannot
  // be asked. ter:NoProfile for an unknown profile. A profile with audio while
  // the primary line-in is not G.711 asks without audio, and every profile
  // loses its audio encoder then.
  std::string GetStreamUriPath(const std::string& profile, bool multicast);
  // An I-frame on the profile's unicast stream as soon as possible:
  // ter:IncompleteConfiguration without a presentation, ter:Action when the
  // RTSP server does not take the request.
  void SetSynchronizationPoint(const std::string& profile);
  // The RTSP server's session time-out in seconds; 0 (logged) when it cannot
  // be read.
  unsigned GetSessionTimeout() const;
  // Keeps the RTSP server's ports; a failure is logged only.
  void SetSessionTimeout(unsigned seconds) const;
  // A null value leaves the stream's; a negative or refused one raises
  // ter:ConfigModify.
  void SetDSCP(StreamDescription& stream, const int* dscp) const;
  void SetMaxRTPPacketSize(StreamDescription& stream, const int* size) const;
  // The stream's multicast values; no Address while it has none.
  tt__MulticastConfiguration* GetMulticastConfiguration(const StreamDescription& stream) const;
  // Takes a client's multicast values into the stream (not saved): "0.0.0.0",
  // "::" and port 0 keep the stream's, a refused TTL is ignored; a missing or
  // malformed configuration, a refused address or port raises
  // ter:ConfigModify.
  void SetMulticastSettings(StreamDescription& stream,
                            const tt__MulticastConfiguration* configuration) const;
  // The automatic multicast start of the profile's video stream and its
  // audio, set at once in the RTP configuration. ter:NoProfile.
  void EnableMulticastStreaming(const std::string& profile, bool enable);
  // "rtsp://" (or, over HTTP, the tunnel's "http://") URI of the profile's
  // presentation, with the RTSP session time-out; ter:InvalidStreamSetup
  // without a presentation. `rtpMulticast`: the request's stream type is
  // RTP-Multicast (tt__StreamType__RTP_Multicast); HTTP always asks for the
  // unicast presentation.
  tt__MediaUri* GetStreamUri(const std::string& profile, bool overHttp, bool rtpMulticast);
  tt__MediaUri* GetRtspUri(const std::string& profile, bool rtpMulticast);
  tt__MediaUri* GetHttpUri(const std::string& profile);
  // The camera's one snapshot URI, time-out "PT0S"; ter:IncompleteConfiguration
  // for a profile without video encoder.
  tt__MediaUri* GetSnapshotUri(const std::string& profile) const;

  // The two video encoder configurations: "0" the primary stream, "1" the
  // secondary one, as ONVIF records and as the maker's records (DSCP, RTP
  // packet size, rate-control mode, frame signing), in the request's memory.
  //
  // Fills `*record` (allocated when null) from the configurator's stream of
  // the token; an unknown token raises ter:NoConfig with `mustExist`, else
  // leaves everything as it is. osa::Exception "Unable to map encodingType
  // %d" for a stream without ONVIF encoding. Without a frame source the
  // record has no rate control, H.264 part, multicast or session time-out.
  void GetVideoEncoderConfiguration(const std::string& token, const VideoStreamConfigurator& cfg,
                                    tt__VideoEncoderConfiguration** record, bool mustExist);
  void GetVideoEncoderConfiguration(const std::string& token,
                                    tt__VideoEncoderConfiguration** record, bool mustExist);
  // The records of the configured primary and secondary streams.
  void GetVideoEncoderConfigurations(int& count, tt__VideoEncoderConfiguration*& array);
  void GetVideoEncoderConfiguration(const std::string& token, const VideoStreamConfigurator& cfg,
                                    vxm__VantrelConfiguration** record, bool mustExist);
  void GetVideoEncoderConfiguration(const std::string& token, vxm__VantrelConfiguration*& record,
                                    bool mustExist);
  void GetVideoEncoderConfigurations(int& count, vxm__VantrelConfiguration*& array);
  // The stored "Quality" (50 when missing); ter:NoConfig without the
  // configuration's group.
  double GetQuality(const std::string& token) const;

  // Applies a record and saves the stream configuration (ter:ConfigModify
  // when it cannot be fitted or saved). The session time-out, name and
  // quality are stored before the save, and stay when it fails.
  void SetVideoEncoderConfiguration(const tt__VideoEncoderConfiguration& record);
  void SetVideoEncoderConfiguration(std::unique_ptr<VideoStreamConfigurator> cfg,
                                    tStream::Type type,
                                    const tt__VideoEncoderConfiguration& record);
  void SetVideoEncoderConfiguration(const vxm__VantrelConfiguration& record);
  // ter:ConfigModify outside 1 to 100; nothing stored without the group.
  void SaveQuality(const std::string& token, double quality);
  void SetEncoderSpecificSettings(const tt__VideoEncoderConfiguration& record,
                                  VideoStreamConfigurator& cfg, tStream::Type type);
  // `mode` and `signing` point to vxm__RateControlMode and
  // vxm__CastrelSigningMode values (null: absent).
  void SetRateControlMode(StreamDescription& stream, const int* mode) const;
  static void SetCastrelSigning(StreamDescription& stream, const int* signing);
  // tt__H264Profile values; osa::Exception "Unable to map H264 profile %d"
  // for a profile type of 5 or more.
  static int ToOnvifH264Profile(int profileType);
  static int ToOnvifH264Profile(const std::string& profileName);
  // A StreamDescription profile type of a tt__H264Profile value.
  static int ToH264Profile(int onvifProfile);

  // Media profiles as records.
  //
  // Creates the profile in the store (ter:InvalidArgs, ter:ProfileExists,
  // ter:InvalidArgVal) and fills `*profile` (allocated when null) with the
  // name, the new token and fixed false.
  void CreateMediaProfile(const std::string& requested, const std::string& name,
                          tt__Profile** profile);
  // Name, video source, video encoder, then audio encoder and audio source
  // (one step whose faults are swallowed: what was filled stays), PTZ
  // configuration, token and fixed flag. ter:NoProfile for an unknown
  // profile; other faults pass.
  void GetMediaProfile(const std::string& token, tt__Profile* profile);
  // Every profile in the store's order; one failure fails the whole list.
  void GetMediaProfiles(int* count, tt__Profile** profiles);
  // The record for the PTZ configuration's token; any other token (the empty
  // one too), or no PTZ service, leaves `*record` as it is.
  void GetPtzConfiguration(const std::string& token, tt__PTZConfiguration** record);

  // The audio input: source "0" with one channel and the configurations
  // "0", only while the audio configuration has a line-in device.
  void GetAudioSources(int* count, tt__AudioSource** sources);
  void GetAudioSourceConfiguration(const std::string& token, tt__AudioSourceConfiguration** record,
                                   bool mustExist);
  void GetAudioSourceConfigurations(int* count, tt__AudioSourceConfiguration** records);
  // Note the order: profile first. ter:NoProfile, ter:NoConfig.
  tt__AudioSourceConfigurationOptions* GetAudioSourceConfigurationOptions(
      const std::string& profile, const std::string& config);
  // Only the name changes. ter:NoConfig, ter:ConfigModify (another or no
  // source token, a bad name).
  void SetAudioSourceConfiguration(const tt__AudioSourceConfiguration* record);
  // Without a line-in device ter:NoConfig, whatever `mustExist`. While the
  // line-in is not G.711 a used configuration is taken from every profile
  // first (UseCount 0).
  void GetAudioEncoderConfiguration(const std::string& token,
                                    tt__AudioEncoderConfiguration** record, bool mustExist);
  void GetAudioEncoderConfigurations(int* count, tt__AudioEncoderConfiguration** records);
  // Note the order: configuration first. G.711, 64 kbit/s, 8 kHz only.
  tt__AudioEncoderConfigurationOptions* GetAudioEncoderConfigurationOptions(
      const std::string& config, const std::string& profile);
  // G.711, 64, 8 only; applies the multicast values, stores the name and
  // saves (ter:ConfigModify when line-in would need more than the camera
  // has, or the save fails; a stored name stays then).
  void SetAudioEncoderConfiguration(const tt__AudioEncoderConfiguration& record);

  // The video encoder options: those of the primary stream, whatever the
  // tokens, which select only the faults (ter:NoConfig, ter:NoProfile).
  tt__VideoEncoderConfigurationOptions* GetVideoEncoderConfigurationOptions(
      const std::string& config, const std::string& profile);
  // Calls `builder` for each offered encoding (H.264, JPEG, MJPEG).
  void GetDefaultVideoEncoderConfigurationOptions(const VideoStreamConfigurator& cfg,
                                                  const OptionsBuilder& builder,
                                                  tt__VideoEncoderConfigurationOptions* options);
  void GetEncoderSpecificOptions(const VideoStreamConfigurator& cfg, int encodingType,
                                 tt__VideoEncoderConfigurationOptions* options);
  // The largest encoding interval offered: the sensor rate over the slowest
  // rate, each in frames per second rounded half up (the sensor rate when
  // the slowest rounds to 0). Both in frames per kilosecond.
  static int LargestEncodingInterval(int sensorFpks, int slowestFpks);
  // The stream's full encodings without "MJPEG".
  void GetEncodingOptions(tStream::Type type, const VideoStreamConfigurator& cfg,
                          std::list<std::string>& encodings) const;
  // Fills both H264ProfilesSupported lists of `options` (its H264 and the
  // extension's H264 must be there).
  void GetH264ProfileOptions(tStream::Type type, const VideoStreamConfigurator& cfg,
                             tt__VideoEncoderConfigurationOptions* options) const;
  void GetResolutionsAvailable(tStream::Type type, const VideoStreamConfigurator& cfg, int* count,
                               tt__VideoResolution** resolutions) const;
  // TotalNumber; JPEG and H264 1, MPEG4 1 only when the camera's encoder
  // takes MPEG-4. ter:NoConfig for a video source configuration token other
  // than "0".
  int GetGuaranteedNumberOfVideoEncoderInstances(const std::string& config, int** jpeg, int** h264,
                                                 int** mpeg4);

 private:
  // The configuration tokens of the snapshot's groups below `prefix`, each
  // once, in sorted order.
  std::vector<std::string> StoredTokens(const std::string& prefix) const;

  // The frame source of the configurator; osa::Exception without one.
  static const IFrameSource& FrameSource(const VideoStreamConfigurator& cfg);
  // The first dimension of the stream's offered ones, 0 x 0 when none.
  static VideoStreamConfigurator::tDim FirstDimension(tStream::Type type,
                                                      const VideoStreamConfigurator& cfg);

  core::Logger* logger_;
  SoapContext* context_;
  core::IniFile snapshot_;
  MediaProfiles profiles_;
  IMediaPtzSource* ptz_;
};

}  // namespace tavik::vorlan::onvif
