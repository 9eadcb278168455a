#pragma once

#include <memory>
#include <string>

#include "vmark/rtp/BufferSink.h"

namespace vmark::rtp {

// Splits H.264 access units (Annex B byte stream, one access unit per
// buffer) into NAL units for the next sink: start codes and the zero bytes
// before them are stripped, emulation-prevention bytes kept. The last NAL
// unit of each buffer is passed with `last` true, the others with false,
// whatever the caller passed.
//
// Remembers the last sequence and picture parameter sets (base64 of their NAL
// bytes, as SDP sprop-parameter-sets carries them) and the profile-level-id
// (bytes 1 to 3 of the sequence parameter set); 0 and empty until seen.
//
// Confined to the feeding thread.
class H264NalParser : public BufferSink {
 public:
  H264NalParser(void* logCookie, std::shared_ptr<BufferSink> next);
  ~H264NalParser() override;

  void sendBuffer(const unsigned char* data, unsigned int length, const timeval& time,
                  bool last) override;
  void flush() override;

  int getProfileLevelId() const { return profile_level_id_; }
  void setProfileLevelId(int value) { profile_level_id_ = value; }
  const std::string& getSps() const { return sps_; }
  void setSps(const std::string& value) { sps_ = value; }
  const std::string& getPps() const { return pps_; }
  void setPps(const std::string& value) { pps_ = value; }

  // Type 7 (sequence) or 8 (picture parameter set).
  static bool isNalUnitAParamSet(const unsigned char* nal, unsigned int length);
  // An IDR slice (type 5), or a slice (type 1) whose slice_type is 2 or 7 (I).
  static bool isNalUnitAnIFrameOrIdrFrame(const unsigned char* nal, unsigned int length);

 private:
  void handleNal(const unsigned char* nal, unsigned int length, const timeval& time, bool last);

  void* log_cookie_;
  std::shared_ptr<BufferSink> next_;
  int profile_level_id_ = 0;
  std::string sps_;
  std::string pps_;
};

// Standard base64 (RFC 4648) with padding.
std::string Base64Encode(const unsigned char* data, std::size_t length);

}  // namespace vmark::rtp
