#pragma once

#include <string>

namespace tavik::vorlan {

// The Castrel VMS's stream vocabulary beside the camera's: encoding names
// ("H.264" for "H264" ...), the analogue resolution classes (a RESOLUTIONS
// value, or a tvformat family and a videosize class within it) of the fixed
// ten-row size table, and transport URLs whose host is the requester's.
//
// All static, stateless and thread-safe.
class CastrelUtil {
 public:
  // The RESOLUTIONS values ("SIF" 0 ... "PALD1" 9). Only the values the size
  // table carries are ever found by its look-ups; kPalD1 is in none of its rows.
  enum Resolution : int {
    kSif = 0,
    kQsif = 1,
    k2Sif = 2,
    k4Sif = 3,
    kD1 = 4,
    kCif = 5,
    kQcif = 6,
    k2Cif = 7,
    k4Cif = 8,
    kPalD1 = 9,
  };
  // The tvformat and videosize of a size outside the table (all bits set
  // on the wire).
  static constexpr int kNoSizeClass = -1;

  // Replaces `text` by the Castrel name of the camera encoding name it equals
  // exactly and returns true; false and `text` unchanged otherwise.
  static bool EncodingSelvaneToCastrel(std::string& text);
  // The other direction.
  static bool EncodingCastrelToSelvane(std::string& text);

  // The first row of exactly this size: its RESOLUTIONS value into
  // `resolution` (when not null), tvformat and videosize, and true. Without
  // such a row tvformat and videosize become kNoSizeClass, `resolution` is
  // left alone and the result is false.
  static bool SetResolution(unsigned width, unsigned height, int* resolution, int& tvformat,
                            int& videosize);
  // The exact row, else the last row whose area differs from width x height
  // by less than that area (row 0 when none does). Any output may be null.
  static void SetResolutionBestGuess(unsigned width, unsigned height, int* resolution,
                                     int* tvformat, int* videosize);
  // Whether a row holds the size with this RESOLUTIONS value.
  static bool IsAcceptable(unsigned width, unsigned height, int resolution);
  // Whether a row holds the size with this tvformat and videosize.
  static bool IsAcceptable(unsigned width, unsigned height, int tvformat, int videosize);
  // The size of the first row of this tvformat and videosize (either output
  // may be null); false when no row has them.
  static bool GetWidthHeight(int tvformat, int videosize, unsigned* width, unsigned* height);

  // `url` with its host replaced by `address` (an IPv6 address is put in
  // brackets); scheme, port, path and query stay. Throws
  // std::invalid_argument "Invalid uri: <url>" when `url` has no scheme.
  static std::string ReplaceIpAddress(const std::string& url, const std::string& address);

  // The requester's address in an "X-Forwarded-For" value: its last entry,
  // the one the front web server appended, without surrounding blanks;
  // entries before it are the client's own word. Empty when there is none.
  static std::string LastForwardedAddress(const std::string& forwarded);
};

}  // namespace tavik::vorlan
