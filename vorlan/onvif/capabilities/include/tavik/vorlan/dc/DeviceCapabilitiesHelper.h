#pragma once

#include <list>
#include <memory>
#include <set>
#include <string>

#include "soapStub.h"
#include "tavik/vorlan/StreamDescription.h"
#include "tavik/vorlan/StreamTypes.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::vorlan {
class SoapContext;
class VideoStreamConfigurator;
}  // namespace tavik::vorlan

namespace tavik::vorlan::dc {

class CapabilitiesImp;

// The answers of the maker's DeviceCapability service for one request: the
// hardware counts, the device's SOAP services, the streams' configuration
// and what each stream could deliver. Stream settings are tried on
// configurators of its own and never applied. Every record is allocated in
// the request's memory.
//
// One helper per request, on the SOAP connection thread. The faults are
// client faults (ClientFaultException) with a DeviceCapability subcode and
// the detail faultExt:InvalidArgumentFault repeating the reason; failures of
// the bus, the settings and the configurators pass through. A configurator
// with fewer than two video streams throws std::out_of_range.
class DeviceCapabilitiesHelper {
 public:
  // Summons the hardware counts object of the request's environment.
  explicit DeviceCapabilitiesHelper(SoapContext* context);
  virtual ~DeviceCapabilitiesHelper();
  DeviceCapabilitiesHelper(const DeviceCapabilitiesHelper&) = delete;
  DeviceCapabilitiesHelper& operator=(const DeviceCapabilitiesHelper&) = delete;

  DeviceCapability__Capability* GetDeviceCapabilities() const;
  // The device's own services, group by group in key order.
  std::list<DeviceCapability__Service*> GetServices() const;
  DeviceCapability__StreamConfiguration* GetCurrentStreamConfiguration() const;
  // `encoding` kEncodingNone: the best encoding the stream offers.
  DeviceCapability__StreamConfiguration* GetPrimaryStreamCapabilities(
      StreamDescription::tEncodingType encoding) const;
  // Null when the resulting encoding has no format of the service.
  DeviceCapability__StreamSetting* GetSecondaryStreamCapabilities(
      StreamDescription::tEncodingType encoding) const;
  DeviceCapability__StreamConfiguration* GetRecommendedStreamConfiguration(
      const std::set<std::string>& namespaces) const;

  // Sets one stream's description to the first (maximum) or last (minimum)
  // size and frame rate the configurator offers for the encoding, with the
  // default bit rate and GOP length; the invalid-format fault when the
  // stream does not offer the encoding.
  static void ConfigureStreamTo(VideoStreamConfigurator& cfg,
                                StreamDescription::tEncodingType encoding, tStream::Type type,
                                bool maximum);
  // The best encoding for the maximum, the last offered for the minimum;
  // nothing when the stream offers none.
  static void ConfigureStreamTo(VideoStreamConfigurator& cfg, tStream::Type type, bool maximum);
  static void ConfigureStreamToMaximumAvailable(VideoStreamConfigurator& cfg, tStream::Type type);
  static void ConfigureStreamToMaximumAvailable(VideoStreamConfigurator& cfg,
                                                StreamDescription::tEncodingType encoding,
                                                tStream::Type type);
  static void ConfigureStreamToMinimum(VideoStreamConfigurator& cfg, tStream::Type type);

  // The fully specified streams of the configurator.
  DeviceCapability__StreamConfiguration* ToStreamConfiguration(
      const VideoStreamConfigurator& cfg) const;

  // MPEG-4 1, H.264 2, MJPEG 4, JPEG 3; any other value 12.
  static StreamDescription::tEncodingType ToEncodingType(
      enum DeviceCapability__CompressionFormat format);

 private:
  DeviceCapability__StreamSetting* ToStreamSetting(const StreamDescription& desc,
                                                   bool fault_without_format) const;
  // Steps 2 to 5 of the primary stream capabilities on `cfg`.
  static void ConfigureForPrimary(VideoStreamConfigurator& cfg,
                                  StreamDescription::tEncodingType encoding);

  CapabilitiesImp* capabilities_;
  core::Logger* logger_;
  SoapContext* context_;
};

// "H264", then "MPEG4", then "MJPEG" when the (non-empty) list has it, else
// its first name.
std::string BestAvailableEncoding(const std::list<std::string>& encodings);
// True for kEncodingNone, else whether the secondary stream offers it.
bool SupportsEncodingForSecondary(const VideoStreamConfigurator& cfg,
                                  StreamDescription::tEncodingType encoding);
// The stream configuration object's configurators without reservation: of
// the primary stream alone, and of every stream's current settings.
std::unique_ptr<VideoStreamConfigurator> GetEmptyStreamConfig();
std::unique_ptr<VideoStreamConfigurator> GetCurrentStreamConfig();

// False for an encoding without a format of the service.
bool ToCompressionFormat(StreamDescription::tEncodingType encoding,
                         enum DeviceCapability__CompressionFormat& format);
// The invalid-format fault for a name that is none of "MPEG4", "H264",
// "MJPEG", "JPEG".
enum DeviceCapability__CompressionFormat GetMatchingFormat(const SoapContext* ctx,
                                                           const std::string& encoding);
// False (GOPStructure left out) for anything but IP and IBBrBP.
bool FromGopStructType(StreamDescription::tGopStructType gop,
                       enum DeviceCapability__GOPStructure& structure);
// osa::Exception "Unsupported stream type, when trying to convert to gsoap
// type" for anything but the primary and secondary stream.
enum DeviceCapability__StreamType ToStreamType(tStream::Type type);

// The service's client faults; with a request context they carry the
// detail faultExt:InvalidArgumentFault, allocated in the request's memory.
[[noreturn]] void ThrowInvalidEncodingFault(const SoapContext* ctx, const std::string& encoding);
[[noreturn]] void ThrowInvalidEncodingFault(const SoapContext* ctx,
                                            StreamDescription::tEncodingType encoding);
[[noreturn]] void ThrowIncompatibleConfigurationFault(const SoapContext* ctx,
                                                      const std::string& encoding);
[[noreturn]] void ThrowIncompatibleConfigurationFault(const SoapContext* ctx,
                                                      StreamDescription::tEncodingType encoding);
[[noreturn]] void ThrowInvalidNameSpaceFault(const SoapContext* ctx, const std::string& ns);
[[noreturn]] void ThrowInsufficientResourceFault(const SoapContext* ctx);

}  // namespace tavik::vorlan::dc
