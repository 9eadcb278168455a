#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

#include "tavik/vorlan/StreamTypes.h"
#include "tavik/vorlan/imp/RtpImp.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::vorlan {

// One video, audio or metadata stream as the web service's media services
// hand it to each other: the encoder settings, the audio source, and the
// stream's RTP multicast values. Reads itself from and writes itself to the
// key/value map of one settings group ("Video/Streams/Current/Stream#0" ...).
//
// A plain value without locks; each user owns its copies. The sensor setting
// id is a cache that const users fill: do not share a description between
// threads while one of them may fill it.
class StreamDescription {
 public:
  using Group = std::map<std::string, std::string>;

  enum tEncodingType : int32_t {
    kEncodingNone = 0,
    kEncodingMpeg4 = 1,
    kEncodingH264 = 2,
    kEncodingJpeg = 3,
    kEncodingMjpeg = 4,
    kEncodingPcm16be = 5,
    kEncodingPcm16le = 6,
    kEncodingPcm8 = 7,
    kEncodingPcmA = 8,
    kEncodingPcmU = 9,
    kEncodingMetadata = 10,
    kEncodingYuv = 11,
    kEncodingInvalid = 12,
  };
  enum tProfileType : int32_t {
    kProfileBaseline = 0,
    kProfileMain = 1,
    kProfileHigh = 2,
    kProfileUnset = 3,
    kProfileInvalid = 4,
  };
  enum tGopStructType : int32_t {
    kGopIP = 0,
    kGopIBBrBP = 1,
    kGopUnset = 2,
    kGopInvalid = 3,
  };
  enum tRateCtrlType : int32_t {
    kRateVbr = 0,
    kRateCvbr = 1,
    kRateCbr = 2,
    kRateUnset = 3,
    kRateInvalid = 4,
  };
  enum tSigningType : int32_t {
    kSigningNone = 0,
    kSigningAll = 1,
    kSigningIframe = 2,
    kSigningInvalid = 3,
  };

  // A front end four-character data format code, first character in the
  // lowest byte.
  using image_data_type = uint32_t;

  StreamDescription(tMedia::Type media, tStream::Type stream);
  // As above with quality 75, then ReadFromIni(group).
  StreamDescription(tMedia::Type media, tStream::Type stream, const Group& group);
  StreamDescription(const StreamDescription& other);
  StreamDescription& operator=(StreamDescription other);
  ~StreamDescription();
  void swap(StreamDescription& other) noexcept;

  // Back to a fresh (media, stream) description of the same media and stream.
  void clear();

  bool isConfigured() const;
  bool isPartiallyConfigured() const;
  bool isFullySpecified() const;

  // Full equality (any change); RTP values by their match rule.
  bool operator==(const StreamDescription& other) const;
  bool operator!=(const StreamDescription& other) const { return !(*this == other); }
  // Same encoder settings (recognises which preset a configuration equals).
  bool Matches(const StreamDescription& other) const;

  // Takes the keys present in the group; keeps the other fields.
  void ReadFromIni(const Group& group);
  // Every key that applies to the media and encoding, then PartialSaveToIni.
  void SaveToIni(Group& group) const;
  // "ImageProcessing", "DescriptiveName", and the RTSP URLs or "Quality".
  void PartialSaveToIni(Group& group) const;

  // Name tables: the first equal row wins; unknown names give the not-valid
  // value, unknown values "UNKNOWN".
  static tEncodingType EncodingNameToType(const std::string& name);
  static std::string EncodingTypeToName(tEncodingType type);
  static tProfileType ProfileNameToType(const std::string& name);
  static std::string ProfileTypeToName(tProfileType type);
  static tGopStructType GopStructureNameToType(const std::string& name);
  static std::string GopStructureTypeToName(tGopStructType type);
  static tRateCtrlType RateControlNameToType(const std::string& name);
  static std::string RateControlTypeToName(tRateCtrlType type);
  static tSigningType SigningTypeNameToType(const std::string& name);
  static std::string SigningTypeTypeToName(tSigningType type);
  static tEncodingType imgDataTypeToEncodingType(image_data_type code, bool jpeg_is_mjpeg);
  // Throws tavik::osa::Exception "Invalid encoding type" for an encoding
  // without a code. YUV gives 0xFFFFFFFF.
  static image_data_type encodingTypeToImgDataType(tEncodingType type);

  // Booleans as words.
  std::ostream& DebugToStream(std::ostream& out) const;
  void PrintStreamDescription() const;
  void LogStreamDescription(core::Logger* logger) const;

  // Setters with behaviour.
  void setEncoding(const std::string& name);
  void setEncodingType(tEncodingType type);
  bool getSharpening() const { return image_processing_ == "AdvancedSharpening"; }
  void setSharpening(bool on) { image_processing_ = on ? "AdvancedSharpening" : ""; }
  // Each multicast setter asks the RTP configuration object whether the
  // value alone is acceptable and stores it only then; RtpImp::Get's
  // failures pass out.
  bool setMulticastAddress(const std::string& address);
  bool setMulticastPort(unsigned port);
  bool setTtl(unsigned ttl);
  bool setMtu(unsigned mtu);
  bool setDscp(unsigned dscp);
  bool setRtpValues(const imp::RtpImp::tValues& values);
  imp::RtpImp::tValues getRtpValues() const { return rtp_values_; }
  // The Castrel form ("239.0.0.0") tested as the address it stands for,
  // stored as given.
  bool setCastrelMulticastAddress(const std::string& address);
  // "" when the RTP configuration object cannot convert it.
  std::string getCastrelMulticastAddress() const;
  unsigned getDefaultMulticastPort() const;
  // Bits per sample: 16 for the PCM16 encodings, PCMA and PCMU, 8 for PCM8.
  int getAudioRecInputSampleSize() const;
  // 16 for the PCM16 encodings, 8 for PCM8, PCMA and PCMU.
  int getAudioRecOutputSampleSize() const;

  // Plain accessors.
  const std::string& getDescriptiveName() const { return descriptive_name_; }
  void setDescriptiveName(const std::string& v) { descriptive_name_ = v; }
  tMedia::Type getMediaType() const { return media_type_; }
  void setMediaType(tMedia::Type v) { media_type_ = v; }
  tStream::Type getStreamType() const { return stream_type_; }
  void setStreamType(tStream::Type v) { stream_type_ = v; }
  int getFramesPerKiloSecond() const { return frames_per_kilo_second_; }
  void setFramesPerKiloSecond(int v) { frames_per_kilo_second_ = v; }
  int getBitsPerSecond() const { return bits_per_second_; }
  void setBitsPerSecond(int v) { bits_per_second_ = v; }
  const std::string& getEncoding() const { return encoding_; }
  tEncodingType getEncodingType() const { return encoding_type_; }
  int getGop() const { return gop_; }
  void setGop(int v) { gop_ = v; }
  tGopStructType getGopStructure() const { return gop_structure_; }
  void setGopStructure(tGopStructType v) { gop_structure_ = v; }
  tProfileType getProfile() const { return profile_; }
  void setProfile(tProfileType v) { profile_ = v; }
  tRateCtrlType getRateControl() const { return rate_control_; }
  void setRateControl(tRateCtrlType v) { rate_control_ = v; }
  int getImageWidth() const { return image_width_; }
  void setImageWidth(int v) { image_width_ = v; }
  int getImageHeight() const { return image_height_; }
  void setImageHeight(int v) { image_height_ = v; }
  int getSensorSettingId() const { return sensor_setting_id_; }
  void setSensorSettingId(int v) const { sensor_setting_id_ = v; }
  int getQuality() const { return quality_; }
  void setQuality(int v) { quality_ = v; }
  const std::string& getRtspMulticastUrl() const { return rtsp_multicast_url_; }
  void setRtspMulticastUrl(const std::string& v) { rtsp_multicast_url_ = v; }
  const std::string& getRtspUnicastUrl() const { return rtsp_unicast_url_; }
  void setRtspUnicastUrl(const std::string& v) { rtsp_unicast_url_ = v; }
  bool getCastrelSigning() const { return castrel_signing_; }
  void setCastrelSigning(bool v) { castrel_signing_ = v; }
  const std::string& getImageProcessing() const { return image_processing_; }
  void setImageProcessing(const std::string& v) { image_processing_ = v; }
  tSigningType getFrameSigningType() const { return frame_signing_type_; }
  void setFrameSigningType(tSigningType v) { frame_signing_type_ = v; }
  bool getAudioAvailable() const { return audio_available_; }
  void setAudioAvailable(bool v) { audio_available_ = v; }
  const std::string& getAudioSourceName() const { return audio_source_name_; }
  void setAudioSourceName(const std::string& v) { audio_source_name_ = v; }
  const std::string& getAudioSourceIOChannel() const { return audio_source_io_channel_; }
  void setAudioSourceIOChannel(const std::string& v) { audio_source_io_channel_ = v; }
  int getAudioSampleRate() const { return audio_sample_rate_; }
  void setAudioSampleRate(int v) { audio_sample_rate_ = v; }
  int getAudioNumberChannels() const { return audio_number_channels_; }
  void setAudioNumberChannels(int v) { audio_number_channels_ = v; }
  int getAudioVolume() const { return audio_volume_; }
  void setAudioVolume(int v) { audio_volume_ = v; }
  bool getAudioMute() const { return audio_mute_; }
  void setAudioMute(bool v) { audio_mute_ = v; }
  const std::string& getMulticastAddress() const { return rtp_values_.address; }
  unsigned getMulticastPort() const { return rtp_values_.port; }
  unsigned getTtl() const { return rtp_values_.ttl; }
  unsigned getDscp() const { return rtp_values_.dscp; }
  unsigned getMtu() const { return rtp_values_.mtu; }
  bool getAutostart() const { return autostart_; }
  void setAutostart(bool v) { autostart_ = v; }

 private:
  bool TestAndStore(const imp::RtpImp::tValues& test, imp::RtpImp::tValues stored);

  std::string descriptive_name_;
  tMedia::Type media_type_;
  tStream::Type stream_type_;
  int frames_per_kilo_second_ = 0;
  int bits_per_second_ = 0;
  std::string encoding_;
  tEncodingType encoding_type_ = kEncodingNone;
  int gop_ = 0;
  tGopStructType gop_structure_ = kGopUnset;
  tProfileType profile_ = kProfileUnset;
  tRateCtrlType rate_control_ = kRateUnset;
  int image_width_ = 0;
  int image_height_ = 0;
  mutable int sensor_setting_id_ = -1;
  int quality_ = 0;
  std::string rtsp_multicast_url_;
  std::string rtsp_unicast_url_;
  bool castrel_signing_ = false;
  std::string image_processing_;
  tSigningType frame_signing_type_ = kSigningIframe;
  bool audio_available_ = false;
  std::string audio_source_name_;
  std::string audio_source_io_channel_;
  int audio_sample_rate_ = 0;
  int audio_number_channels_ = 0;
  int audio_volume_ = 0;
  bool audio_mute_ = false;
  imp::RtpImp::tValues rtp_values_{"", 0, 0, 34, 0};
  bool autostart_ = false;
};

}  // namespace tavik::vorlan
