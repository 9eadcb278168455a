#include "tavik/vorlan/StreamDescription.h"

#include <iostream>
#include <sstream>
#include <utility>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/NameTable.h"

namespace tavik::vorlan {

namespace {

using core::IniFile;
using SD = StreamDescription;

// Scan orders matter: the first row of a value gives its name, so the unset
// values are named "" and the aliases "NONE" and "PCM16" are read only. The
// terminator's value is what an unknown name reads as.
constexpr NameTableEntry kEncodings[] = {
    {SD::kEncodingNone, ""},          {SD::kEncodingNone, "NONE"},
    {SD::kEncodingMpeg4, "MPEG4"},    {SD::kEncodingH264, "H264"},
    {SD::kEncodingJpeg, "JPEG"},      {SD::kEncodingMjpeg, "MJPEG"},
    {SD::kEncodingPcm16be, "PCM16be"}, {SD::kEncodingPcm16be, "PCM16"},
    {SD::kEncodingPcm16le, "PCM16le"}, {SD::kEncodingPcm8, "PCM8"},
    {SD::kEncodingPcmA, "PCMA"},      {SD::kEncodingPcmU, "PCMU"},
    {SD::kEncodingMetadata, "Metadata"}, {SD::kEncodingYuv, "YUV"},
    {SD::kEncodingInvalid, nullptr},
};
constexpr NameTableEntry kProfiles[] = {
    {SD::kProfileUnset, ""},
    {SD::kProfileBaseline, "Baseline"},
    {SD::kProfileMain, "Main"},
    {SD::kProfileHigh, "High"},
    {SD::kProfileInvalid, nullptr},
};
constexpr NameTableEntry kGopStructures[] = {
    {SD::kGopUnset, ""},
    {SD::kGopIP, "IP"},
    {SD::kGopIBBrBP, "IBBrBP"},
    {SD::kGopInvalid, nullptr},
};
constexpr NameTableEntry kRateControls[] = {
    {SD::kRateUnset, ""},
    {SD::kRateVbr, "VBR"},
    {SD::kRateCvbr, "CVBR"},
    {SD::kRateCbr, "CBR"},
    {SD::kRateInvalid, nullptr},
};
constexpr NameTableEntry kSignings[] = {
    {SD::kSigningNone, "None"},
    {SD::kSigningAll, "All"},
    {SD::kSigningIframe, "Iframe"},
    {SD::kSigningInvalid, nullptr},
};

template <class T>
T NameToType(const NameTableEntry* table, const std::string& name) {
  return static_cast<T>(LookupValueByName(table, name));
}

constexpr SD::image_data_type FourCC(const char (&code)[5]) {
  return static_cast<uint32_t>(static_cast<unsigned char>(code[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(code[3])) << 24;
}

// The audio output sample size of a front end code, as the audio
// configuration reports it.
int OutputSampleSize(SD::image_data_type code) {
  if (code == FourCC("P16B") || code == FourCC("P16L"))
    return 16;
  if (code == FourCC("PCM8") || code == FourCC("ALAW") || code == FourCC("ULAW"))
    return 8;
  return 0;
}

bool IsMpeg4OrH264(SD::tEncodingType type) {
  return type == SD::kEncodingMpeg4 || type == SD::kEncodingH264;
}

bool SameImageProcessing(const std::string& a, const std::string& b) {
  auto plain = [](const std::string& s) { return s == "None" ? std::string() : s; };
  return plain(a) == plain(b);
}

}  // namespace

StreamDescription::StreamDescription(tMedia::Type media, tStream::Type stream)
    : media_type_(media), stream_type_(stream) {}

StreamDescription::StreamDescription(tMedia::Type media, tStream::Type stream,
                                     const Group& group)
    : media_type_(media), stream_type_(stream), quality_(75) {
  ReadFromIni(group);
}

StreamDescription::StreamDescription(const StreamDescription& other) = default;

StreamDescription& StreamDescription::operator=(StreamDescription other) {
  swap(other);
  return *this;
}

StreamDescription::~StreamDescription() = default;

void StreamDescription::swap(StreamDescription& other) noexcept {
  using std::swap;
  swap(descriptive_name_, other.descriptive_name_);
  swap(media_type_, other.media_type_);
  swap(stream_type_, other.stream_type_);
  swap(frames_per_kilo_second_, other.frames_per_kilo_second_);
  swap(bits_per_second_, other.bits_per_second_);
  swap(encoding_, other.encoding_);
  swap(encoding_type_, other.encoding_type_);
  swap(gop_, other.gop_);
  swap(gop_structure_, other.gop_structure_);
  swap(profile_, other.profile_);
  swap(rate_control_, other.rate_control_);
  swap(image_width_, other.image_width_);
  swap(image_height_, other.image_height_);
  swap(sensor_setting_id_, other.sensor_setting_id_);
  swap(quality_, other.quality_);
  swap(rtsp_multicast_url_, other.rtsp_multicast_url_);
  swap(rtsp_unicast_url_, other.rtsp_unicast_url_);
  swap(castrel_signing_, other.castrel_signing_);
  swap(image_processing_, other.image_processing_);
  swap(frame_signing_type_, other.frame_signing_type_);
  swap(audio_available_, other.audio_available_);
  swap(audio_source_name_, other.audio_source_name_);
  swap(audio_source_io_channel_, other.audio_source_io_channel_);
  swap(audio_sample_rate_, other.audio_sample_rate_);
  swap(audio_number_channels_, other.audio_number_channels_);
  swap(audio_volume_, other.audio_volume_);
  swap(audio_mute_, other.audio_mute_);
  swap(rtp_values_, other.rtp_values_);
  swap(autostart_, other.autostart_);
}

void StreamDescription::clear() {
  StreamDescription fresh(media_type_, stream_type_);
  swap(fresh);
}

bool StreamDescription::isConfigured() const {
  switch (media_type_) {
    case tMedia::kVideo:
      return encoding_type_ != kEncodingNone && image_width_ != 0 && image_height_ != 0 &&
             frames_per_kilo_second_ != 0;
    case tMedia::kAudio:
    case tMedia::kMetadata:
      return encoding_type_ != kEncodingNone;
  }
  return false;
}

bool StreamDescription::isPartiallyConfigured() const {
  switch (media_type_) {
    case tMedia::kVideo:
      return encoding_type_ != kEncodingNone || (image_width_ != 0 && image_height_ != 0) ||
             frames_per_kilo_second_ != 0;
    case tMedia::kAudio:
    case tMedia::kMetadata:
      return encoding_type_ != kEncodingNone;
  }
  return false;
}

bool StreamDescription::isFullySpecified() const {
  if (!isConfigured())
    return false;
  switch (media_type_) {
    case tMedia::kVideo:
      if (IsMpeg4OrH264(encoding_type_))
        return bits_per_second_ != 0 && gop_ != 0;
      if (encoding_type_ == kEncodingJpeg || encoding_type_ == kEncodingMjpeg)
        return bits_per_second_ != 0;
      return false;
    case tMedia::kAudio:
      return bits_per_second_ != 0;
    case tMedia::kMetadata:
      return true;
  }
  return false;
}

bool StreamDescription::operator==(const StreamDescription& o) const {
  if (media_type_ != o.media_type_ || stream_type_ != o.stream_type_ ||
      descriptive_name_ != o.descriptive_name_)
    return false;
  if (media_type_ == tMedia::kVideo) {
    if (frames_per_kilo_second_ != o.frames_per_kilo_second_ ||
        bits_per_second_ != o.bits_per_second_ || encoding_type_ != o.encoding_type_ ||
        gop_ != o.gop_ || gop_structure_ != o.gop_structure_ || profile_ != o.profile_ ||
        rate_control_ != o.rate_control_ || image_width_ != o.image_width_ ||
        image_height_ != o.image_height_ || sensor_setting_id_ != o.sensor_setting_id_ ||
        quality_ != o.quality_ || rtsp_multicast_url_ != o.rtsp_multicast_url_ ||
        rtsp_unicast_url_ != o.rtsp_unicast_url_ || castrel_signing_ != o.castrel_signing_ ||
        image_processing_ != o.image_processing_ || frame_signing_type_ != o.frame_signing_type_)
      return false;
  } else if (media_type_ == tMedia::kAudio) {
    if (audio_available_ != o.audio_available_ || audio_source_name_ != o.audio_source_name_ ||
        audio_source_io_channel_ != o.audio_source_io_channel_ ||
        audio_sample_rate_ != o.audio_sample_rate_ ||
        audio_number_channels_ != o.audio_number_channels_ || audio_volume_ != o.audio_volume_ ||
        audio_mute_ != o.audio_mute_)
      return false;
  } else {
    return false;
  }
  return rtp_values_ == o.rtp_values_ && autostart_ == o.autostart_;
}

bool StreamDescription::Matches(const StreamDescription& o) const {
  if (frames_per_kilo_second_ != o.frames_per_kilo_second_ ||
      encoding_type_ != o.encoding_type_ || image_width_ != o.image_width_ ||
      image_height_ != o.image_height_)
    return false;
  if (!SameImageProcessing(image_processing_, o.image_processing_))
    return false;
  if (encoding_type_ == kEncodingJpeg || encoding_type_ == kEncodingMjpeg) {
    if (bits_per_second_ != 0 || o.bits_per_second_ != 0)
      return bits_per_second_ == o.bits_per_second_;
    return quality_ == o.quality_;
  }
  if (!IsMpeg4OrH264(encoding_type_))
    return true;
  if (bits_per_second_ != o.bits_per_second_ || gop_ != o.gop_ ||
      castrel_signing_ != o.castrel_signing_ || rtp_values_.dscp != o.rtp_values_.dscp)
    return false;
  if (encoding_type_ == kEncodingH264)
    return gop_structure_ == o.gop_structure_ && profile_ == o.profile_ &&
           rate_control_ == o.rate_control_;
  return true;
}

void StreamDescription::ReadFromIni(const Group& group) {
  std::string text;
  auto get_int = [&](const char* key, int& field) {
    field = IniFile::GetIntOrDefaultFromGroup(group, key, field);
  };
  auto get_bool = [&](const char* key, bool& field) {
    field = IniFile::GetBoolOrDefaultFromGroup(group, key, field);
  };
  if (IniFile::TryGetValueFromGroup(text, group, "Encoding"))
    setEncoding(text);
  get_int("Framerate.fpks", frames_per_kilo_second_);
  get_int("ImageWidth", image_width_);
  get_int("ImageHeight", image_height_);
  sensor_setting_id_ = -1;
  get_int("Bitrate.bps", bits_per_second_);
  get_int("Gop", gop_);
  int dscp = static_cast<int>(rtp_values_.dscp);
  get_int("Dscp", dscp);
  rtp_values_.dscp = static_cast<uint32_t>(dscp);
  get_bool("CastrelSigning", castrel_signing_);
  get_bool("AudioAvailable", audio_available_);
  get_int("AudioSampleRate", audio_sample_rate_);
  get_int("AudioNumberChannels", audio_number_channels_);
  get_int("AudioVolume", audio_volume_);
  get_bool("AudioMute", audio_mute_);
  if (IniFile::TryGetValueFromGroup(text, group, "DescriptiveName"))
    descriptive_name_ = text;
  if (IniFile::TryGetValueFromGroup(text, group, "GopStructure"))
    gop_structure_ = GopStructureNameToType(text);
  if (IniFile::TryGetValueFromGroup(text, group, "Profile"))
    profile_ = ProfileNameToType(text);
  if (IniFile::TryGetValueFromGroup(text, group, "RateControl"))
    rate_control_ = RateControlNameToType(text);
  if (IniFile::TryGetValueFromGroup(text, group, "FrameSigningType"))
    frame_signing_type_ = SigningTypeNameToType(text);
  if (IniFile::TryGetValueFromGroup(text, group, "ImageProcessing"))
    image_processing_ = text;
  const std::pair<const char*, std::string*> kept_unless_empty[] = {
      {"RtspMulticastUrl", &rtsp_multicast_url_},
      {"RtspUnicastUrl", &rtsp_unicast_url_},
      {"AudioSourceName", &audio_source_name_},
      {"AudioSourceIOChannel", &audio_source_io_channel_}};
  for (const auto& [key, field] : kept_unless_empty)
    ReadIniValueIfPresent(*field, group, key);
  get_int("Quality", quality_);
}

void StreamDescription::SaveToIni(Group& group) const {
  group["Encoding"] = encoding_;
  IniFile::SetIntToGroup(group, "Framerate.fpks", frames_per_kilo_second_);
  IniFile::SetIntToGroup(group, "ImageWidth", image_width_);
  IniFile::SetIntToGroup(group, "ImageHeight", image_height_);
  if (encoding_type_ == kEncodingH264) {
    group["GopStructure"] = GopStructureTypeToName(gop_structure_);
    group["Profile"] = ProfileTypeToName(profile_);
    group["RateControl"] = RateControlTypeToName(rate_control_);
    IniFile::SetIntToGroup(group, "Dscp", static_cast<int>(rtp_values_.dscp));
  }
  if (IsMpeg4OrH264(encoding_type_) || bits_per_second_ != 0)
    IniFile::SetIntToGroup(group, "Bitrate.bps", bits_per_second_);
  if (IsMpeg4OrH264(encoding_type_)) {
    IniFile::SetIntToGroup(group, "Gop", gop_);
    IniFile::SetIntToGroup(group, "CastrelSigning", castrel_signing_ ? 1 : 0);
    group["FrameSigningType"] = SigningTypeTypeToName(frame_signing_type_);
  }
  if (media_type_ == tMedia::kAudio) {
    IniFile::SetBoolToGroup(group, "AudioAvailable", audio_available_);
    group["AudioSourceName"] = audio_source_name_;
    group["AudioSourceIOChannel"] = audio_source_io_channel_;
    IniFile::SetIntToGroup(group, "AudioSampleRate", audio_sample_rate_);
    IniFile::SetIntToGroup(group, "AudioNumberChannels", audio_number_channels_);
    IniFile::SetIntToGroup(group, "AudioVolume", audio_volume_);
    IniFile::SetBoolToGroup(group, "AudioMute", audio_mute_);
  }
  PartialSaveToIni(group);
}

void StreamDescription::PartialSaveToIni(Group& group) const {
  group["ImageProcessing"] = image_processing_;
  group["DescriptiveName"] = descriptive_name_;
  if (IsMpeg4OrH264(encoding_type_)) {
    group["RtspMulticastUrl"] = rtsp_multicast_url_;
    group["RtspUnicastUrl"] = rtsp_unicast_url_;
  } else if (encoding_type_ == kEncodingJpeg && bits_per_second_ == 0) {
    IniFile::SetIntToGroup(group, "Quality", quality_);
  }
}

SD::tEncodingType StreamDescription::EncodingNameToType(const std::string& name) {
  return NameToType<SD::tEncodingType>(kEncodings, name);
}
std::string StreamDescription::EncodingTypeToName(tEncodingType type) {
  return LookupNameByValue(kEncodings, type);
}
SD::tProfileType StreamDescription::ProfileNameToType(const std::string& name) {
  return NameToType<SD::tProfileType>(kProfiles, name);
}
std::string StreamDescription::ProfileTypeToName(tProfileType type) {
  return LookupNameByValue(kProfiles, type);
}
SD::tGopStructType StreamDescription::GopStructureNameToType(const std::string& name) {
  return NameToType<SD::tGopStructType>(kGopStructures, name);
}
std::string StreamDescription::GopStructureTypeToName(tGopStructType type) {
  return LookupNameByValue(kGopStructures, type);
}
SD::tRateCtrlType StreamDescription::RateControlNameToType(const std::string& name) {
  return NameToType<SD::tRateCtrlType>(kRateControls, name);
}
std::string StreamDescription::RateControlTypeToName(tRateCtrlType type) {
  return LookupNameByValue(kRateControls, type);
}
SD::tSigningType StreamDescription::SigningTypeNameToType(const std::string& name) {
  return NameToType<SD::tSigningType>(kSignings, name);
}
std::string StreamDescription::SigningTypeTypeToName(tSigningType type) {
  return LookupNameByValue(kSignings, type);
}

SD::tEncodingType StreamDescription::imgDataTypeToEncodingType(image_data_type code,
                                                               bool jpeg_is_mjpeg) {
  for (const auto& yuv : {FourCC("D420"), FourCC("I420"), FourCC("S420"), FourCC("D422"),
                          FourCC("D444"), FourCC("I444"), FourCC("ICYC"), FourCC("IYCY")}) {
    if (code == yuv)
      return kEncodingYuv;
  }
  if (code == FourCC("JPEG"))
    return jpeg_is_mjpeg ? kEncodingMjpeg : kEncodingJpeg;
  const NameTableEntry kCodes[] = {
      {kEncodingMetadata, "MET1"}, {kEncodingH264, "H264"}, {kEncodingMpeg4, "MPG4"},
      {kEncodingPcm16be, "P16B"},  {kEncodingPcm16le, "P16L"}, {kEncodingPcm8, "PCM8"},
      {kEncodingPcmA, "ALAW"},     {kEncodingPcmU, "ULAW"},  {kEncodingNone, "UNKN"},
  };
  for (const auto& row : kCodes) {
    char text[5] = {row.name[0], row.name[1], row.name[2], row.name[3], 0};
    if (code == FourCC(text))
      return static_cast<tEncodingType>(row.value);
  }
  return kEncodingInvalid;
}

SD::image_data_type StreamDescription::encodingTypeToImgDataType(tEncodingType type) {
  switch (type) {
    case kEncodingNone:
      return FourCC("UNKN");
    case kEncodingMpeg4:
      return FourCC("MPG4");
    case kEncodingH264:
      return FourCC("H264");
    case kEncodingJpeg:
    case kEncodingMjpeg:
      return FourCC("JPEG");
    case kEncodingPcm16be:
      return FourCC("P16B");
    case kEncodingPcm16le:
      return FourCC("P16L");
    case kEncodingPcm8:
      return FourCC("PCM8");
    case kEncodingPcmA:
      return FourCC("ALAW");
    case kEncodingPcmU:
      return FourCC("ULAW");
    case kEncodingMetadata:
      return FourCC("MET1");
    case kEncodingYuv:
      return 0xFFFFFFFFu;
    default:
      break;
  }
  throw osa::Exception("Invalid encoding type");
}

std::ostream& StreamDescription::DebugToStream(std::ostream& out) const {
  out << std::boolalpha;
  if (media_type_ == tMedia::kVideo) {
    out << "Video Stream --> name(" << descriptive_name_ << "): \n"
        << encoding_ << " " << image_width_ << " x " << image_height_ << " "
        << "\n\t type(" << static_cast<int>(stream_type_) << ") fpks(" << frames_per_kilo_second_
        << ") bps(" << bits_per_second_ << ") sign(" << castrel_signing_ << ") image("
        << image_processing_ << ")\n\t dscp(" << rtp_values_.dscp << ") FrameSigning("
        << castrel_signing_ << ") quality(" << quality_ << ") imageProcessing("
        << image_processing_ << ")\n";
    if (encoding_type_ == kEncodingH264)
      out << "\t profile(" << ProfileTypeToName(profile_) << ") gop(" << gop_ << ") gopStr("
          << GopStructureTypeToName(gop_structure_) << ") rateCtrl("
          << RateControlTypeToName(rate_control_) << ")\n";
  } else if (media_type_ == tMedia::kAudio) {
    out << "Audio Stream: available(" << audio_available_ << ") type("
        << static_cast<int>(stream_type_) << ") encoding(" << encoding_ << ") bps("
        << bits_per_second_ << ") sampleRate(" << audio_sample_rate_ << ") fpks("
        << frames_per_kilo_second_ << ")\n\t sourceName(" << audio_source_name_
        << ") sourceChannel(" << audio_source_io_channel_ << ")\n\t RecOutputSize("
        << getAudioRecOutputSampleSize() << ") RecInputSize(" << getAudioRecInputSampleSize()
        << ")\n\t #channels(" << audio_number_channels_ << ") volume(" << audio_volume_
        << ") mute(" << audio_mute_;
  }
  out << "\t address(" << rtp_values_.address << ") port(" << rtp_values_.port << ") ttl("
      << rtp_values_.ttl << ") mtu(" << rtp_values_.mtu << ") autostart(" << autostart_
      << ")\n";
  return out;
}

void StreamDescription::PrintStreamDescription() const { DebugToStream(std::cerr); }

void StreamDescription::LogStreamDescription(core::Logger* logger) const {
  std::ostringstream text;
  DebugToStream(text);
  logger->Trace("%s", text.str().c_str());
}

void StreamDescription::setEncoding(const std::string& name) {
  encoding_ = name;
  encoding_type_ = EncodingNameToType(name);
}

void StreamDescription::setEncodingType(tEncodingType type) {
  encoding_type_ = type;
  encoding_ = EncodingTypeToName(type);
}

bool StreamDescription::TestAndStore(const imp::RtpImp::tValues& test,
                                     imp::RtpImp::tValues stored) {
  if (!imp::RtpImp::Get()->TestValues(test))
    return false;
  rtp_values_ = std::move(stored);
  return true;
}

bool StreamDescription::setMulticastAddress(const std::string& address) {
  imp::RtpImp::tValues values;
  values.address = address;
  imp::RtpImp::tValues stored = rtp_values_;
  stored.address = address;
  return TestAndStore(values, stored);
}

bool StreamDescription::setMulticastPort(unsigned port) {
  imp::RtpImp::tValues values;
  values.port = port;
  imp::RtpImp::tValues stored = rtp_values_;
  stored.port = port;
  return TestAndStore(values, stored);
}

bool StreamDescription::setTtl(unsigned ttl) {
  imp::RtpImp::tValues values;
  values.ttl = ttl;
  imp::RtpImp::tValues stored = rtp_values_;
  stored.ttl = ttl;
  return TestAndStore(values, stored);
}

bool StreamDescription::setMtu(unsigned mtu) {
  imp::RtpImp::tValues values;
  values.mtu = mtu;
  imp::RtpImp::tValues stored = rtp_values_;
  stored.mtu = mtu;
  return TestAndStore(values, stored);
}

bool StreamDescription::setDscp(unsigned dscp) {
  imp::RtpImp::tValues values;
  values.dscp = dscp;
  imp::RtpImp::tValues stored = rtp_values_;
  stored.dscp = dscp;
  return TestAndStore(values, stored);
}

bool StreamDescription::setRtpValues(const imp::RtpImp::tValues& values) {
  return TestAndStore(values, values);
}

bool StreamDescription::setCastrelMulticastAddress(const std::string& address) {
  imp::RtpImp* rtp = imp::RtpImp::Get();
  imp::RtpImp::tValues values;
  values.address = rtp->CastrelToAddress(address);
  if (!rtp->TestValues(values))
    return false;
  rtp_values_.address = address;
  return true;
}

std::string StreamDescription::getCastrelMulticastAddress() const {
  try {
    return imp::RtpImp::Get()->AddressToCastrel(rtp_values_.address);
  } catch (...) {
    return "";
  }
}

unsigned StreamDescription::getDefaultMulticastPort() const {
  return imp::RtpImp::DefaultPort(media_type_, stream_type_);
}

int StreamDescription::getAudioRecInputSampleSize() const {
  switch (encoding_type_) {
    case kEncodingPcm16be:
    case kEncodingPcm16le:
    case kEncodingPcmA:
    case kEncodingPcmU:
      return 16;
    case kEncodingPcm8:
      return 8;
    default:
      return 0;
  }
}

int StreamDescription::getAudioRecOutputSampleSize() const {
  try {
    return OutputSampleSize(encodingTypeToImgDataType(encoding_type_));
  } catch (const osa::Exception&) {
    return 0;
  }
}

}  // namespace tavik::vorlan
