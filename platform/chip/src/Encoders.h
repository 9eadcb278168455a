#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Scene.h"

namespace tavik::platform::chip {

class EncoderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct H264Settings {
  int width = 0;
  int height = 0;
  int profile = 100;           // 66 baseline, 77 main, anything else high
  int bit_rate = 2000000;      // bits per second
  int max_bit_rate = 2000000;  // bits per second, the VBV rate
  int gop = 30;                // pictures from one IDR to the next
  int frame_rate = 30;
  bool reconstruct = false;    // keep the reconstructed pictures
};

// One H.264 stream by libx264: P pictures only, one slice, an IDR every GOP
// with SPS and PPS before it and no SEI, one access unit per picture in
// Annex B form. One owner thread (the link's encoder thread).
class H264Encoder {
 public:
  // Throws EncoderError when libx264 refuses the settings.
  explicit H264Encoder(const H264Settings& settings);
  ~H264Encoder();
  H264Encoder(const H264Encoder&) = delete;
  H264Encoder& operator=(const H264Encoder&) = delete;

  // Encodes one picture of the configured size with its time in
  // milliseconds (increasing). Returns false when nothing came out. When
  // reconstructing, `recon` receives the decoded picture padded 32 bytes left
  // and right and 24 rows above and below.
  bool Encode(const Image& picture, int64_t pts_ms, std::vector<uint8_t>& access_unit, bool& idr,
              Image* recon);
  // The next picture is an IDR.
  void ForceIdr() { force_idr_ = true; }
  // Changes the rates of the running stream.
  void SetBitRate(int bit_rate, int max_bit_rate);
  void SetFrameRate(int frame_rate);
  const H264Settings& Settings() const { return settings_; }

 private:
  struct Handle;
  void ApplyRates();
  H264Settings settings_;
  std::unique_ptr<Handle> handle_;
  const int base_frame_rate_;
  bool force_idr_ = false;
};

// A baseline 4:2:0 JPEG of the picture at a quality of 1 to 100 (clamped).
// Throws EncoderError.
std::vector<uint8_t> EncodeJpeg(const Image& picture, int quality);

}  // namespace tavik::platform::chip
