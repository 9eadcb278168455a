#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "tavik/vorlan/IVorlanService.h"
#include "tavik/vorlan/StreamTypes.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::interfaces {
class IAlarmV3Provider;
class IRelayV3Provider;
class ISerialPortProvider;
class IStreamInfoProvider;
class IVideoInputSourceProvider;
}  // namespace tavik::interfaces

namespace tavik::vorlan {
class VorlanEnv;
}  // namespace tavik::vorlan

namespace tavik::vorlan::dc {

// The connections of one video stream.
struct AvailableStream {
  int32_t currentConnections = 0;     // clients connected now
  int32_t guaranteedConnections = 0;  // connections the stream always serves
  tStream::Type streamType = tStream::kFirst;
};

// How much hardware the camera has and which video streams it serves: each
// answer is asked of the bus provider that owns the hardware or of the stream
// configuration object on every call; nothing is kept.
//
// Called on the SOAP connection thread; no lock. Bus failures pass through
// as the bus client's exceptions.
class CapabilitiesImp : public IVorlanService {
 public:
  // Bus clients on the environment's connection, made in the order alarm,
  // relay, serial port, stream information, video input source.
  explicit CapabilitiesImp(VorlanEnv* env);
  // Takes over the given providers (null ones are never called).
  CapabilitiesImp(VorlanEnv* env, interfaces::IAlarmV3Provider* alarm,
                  interfaces::IRelayV3Provider* relay, interfaces::ISerialPortProvider* serial,
                  interfaces::IStreamInfoProvider* stream_info,
                  interfaces::IVideoInputSourceProvider* video_input);
  // Deletes the clients in the order alarm, relay, serial port, stream
  // information, video input source.
  ~CapabilitiesImp() override;
  CapabilitiesImp(const CapabilitiesImp&) = delete;
  CapabilitiesImp& operator=(const CapabilitiesImp&) = delete;

  // The environment's object, or null when there is none or it has another
  // class.
  static CapabilitiesImp* TrySummonFrom(VorlanEnv* env);
  // The environment's object, made on first use; throws "No imp with type
  // ... was found" or "Invalid type registered for imp<name>".
  static CapabilitiesImp& SummonFrom(VorlanEnv* env);

  int GetHardwareSerialPortCount() const;
  int GetVideoInputSourceCount() const;
  int GetHardwareAlarmCount() const;
  int GetHardwareRelayCount() const;
  // Through the environment's audio provider object, summoned on each call.
  int GetHardwareAudioInputCount() const;
  int GetHardwareAudioOutputCount() const;
  // Whether the environment has a positioning object.
  bool SupportsPanTilt() const;
  bool SupportsZoom() const;

  // Appends the encoding names the primary stream may use ("H264", ...), in
  // the stream configurator's order.
  void GetSupportedCompressionFormats(std::list<std::string>& formats) const;
  // Appends one record for the primary and one for the secondary stream when
  // it is fully specified and not JPEG. A configurator with fewer than two
  // video streams throws std::out_of_range.
  void GetAvailableStreams(std::list<AvailableStream>& streams) const;

 private:
  core::Logger* logger_;
  VorlanEnv* env_;
  interfaces::IAlarmV3Provider* alarm_;
  interfaces::IRelayV3Provider* relay_;
  interfaces::ISerialPortProvider* serial_;
  interfaces::IStreamInfoProvider* stream_info_;
  interfaces::IVideoInputSourceProvider* video_input_;
};

}  // namespace tavik::vorlan::dc
