#pragma once

#include <memory>
#include <string>

#include "tavik/vorlan/StreamDescription.h"

namespace tavik::vorlan {
class VideoStreamConfigurator;
}  // namespace tavik::vorlan

namespace tavik::vorlan::lenel {

// Image width and height in pixels.
struct ImageDimensions {
  int width = 0;
  int height = 0;
};

// Checks and applies the access-control system's encoder values to stream 0
// (the primary video stream) of a configurator of the stored stream
// configuration. "Offered" below means the configurator's option lists for
// stream 0 given the other streams.
//
// One owner, one thread (the REST server's).
class VideoPropertiesHelper {
 public:
  // Holds no configurator until Reload.
  VideoPropertiesHelper();
  virtual ~VideoPropertiesHelper();
  VideoPropertiesHelper(const VideoPropertiesHelper&) = delete;
  VideoPropertiesHelper& operator=(const VideoPropertiesHelper&) = delete;

  // A configurator of the configuration as stored now, over an empty
  // reservation; throws what the stream configuration object throws.
  static std::unique_ptr<VideoStreamConfigurator> CreateConfigurator();
  // Replaces the held configurator with a new one of the stored
  // configuration.
  void Reload();
  // Names the collection "Lenel" and resets streams 0 and 1 to unconfigured;
  // std::out_of_range for a configurator of fewer than two streams.
  void ClearStreams();

  // Each true when the text is accepted (see the handler's parameters).
  // Numbers are scanned: optional leading blanks and sign, text after the
  // number ignored; a number beyond the int range is not accepted.
  static bool IsEncodingTypeValid(const std::string& text);
  static bool IsResolutionValid(const std::string& text, ImageDimensions& dimensions);
  static bool IsEncodingProfileValid(const std::string& text);
  // A decimal frame rate, not below 0, as frames per kilosecond.
  static bool IsFrameRatePksValid(const std::string& text, int& fpks);
  static bool IsBitRateValid(const std::string& text, int& bps);
  static bool IsGopValid(const std::string& text, int& gop);
  static bool IsGopStructureValid(const std::string& text);

  // Setters of stream 0, nonzero on success; the forms without a value apply
  // the rule for an absent parameter. Only the resolution and frame-rate
  // setters fail (nothing offered).
  int SetEncodingType(const std::string& name);
  int SetEncodingType();
  int SetResolution(const ImageDimensions& dimensions);
  int SetEncodingProfile(const std::string& name);
  int SetEncodingProfile();
  int SetFramesPerKiloSecond(const int& fpks);
  int SetFramesPerKiloSecond();
  int SetBitRate(const int& bps);
  int SetBitRate();
  int SetGop(const int& gop);
  int SetGop();
  int SetGopStructure(const std::string& name);
  int SetGopStructure();

  // "H264" when offered, else "MPEG4" when offered, else "".
  std::string FindEncodingOptionSupportedFromAvailable() const;
  // The first offered size nearest to `wanted` by squared distance; false
  // when none is offered.
  bool GetResolutionBestMatch(const ImageDimensions& wanted, ImageDimensions& best) const;
  // The first offered rate (highest first) not above `fpks`.
  bool FindFramerateOrNextSmallest(int fpks, int& found) const;
  static bool IsFoundOrSmaller(int offered, int wanted) { return offered <= wanted; }
  bool FindFrameRateHighestAvailable(int& found) const;

  // Saves the held configurator through the stream configuration object;
  // throws what its saving throws.
  void SaveConfiguration();
  // Stream 0's seven values on standard output, one "Name=value" line each.
  void PrintStreamsConfiguration() const;
  // The held configurator; osa::Exception before the first Reload.
  VideoStreamConfigurator& GetPemberkPipeManager() const;

  // Frames per kilosecond as frames per second with six significant digits
  // and no trailing zeros (29970: "29.97").
  static std::string FormatFrameRate(int fpks);

 private:
  StreamDescription& Primary() const;

  std::unique_ptr<VideoStreamConfigurator> configurator_;
};

}  // namespace tavik::vorlan::lenel
