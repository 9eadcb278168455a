#pragma once

// The description of the simulated image sensor: one INI file that the
// simulated camera chip (what it captures) and the image_sensor stand-in (what
// it reports) both read, so that the asked and the captured sizes agree. The
// environment variable TAVIK_SENSOR_INI names the file; without it the
// built-in default holds: 1920 x 1080 at 30 Hz, no border, scene seed 1 with
// 3 moving objects.
//
// Format (every section and key optional; ";" or "#" starts a comment line;
// blank lines are ignored; a key appears at most once per section):
//
//   [sensor]
//   width = 1920                ; full picture in pixels, 16 to 16384
//   height = 1080               ; 16 to 16384
//   frame_rate_milli_hz = 30000 ; thousandths of a frame per second, 1000 to 240000
//
//   [border]                    ; the usable area inside the full picture
//   x0 = 0                      ; left edge, 0 or more
//   y0 = 0                      ; top edge, 0 or more
//   dx1 = 0                     ; right edge as an offset from the width, 0 or less
//   dy1 = 0                     ; bottom edge as an offset from the height, 0 or less
//
//   [scene]                     ; what the simulated chip draws
//   seed = 1                    ; 0 to 4294967295: the same seed draws the same scene
//   objects = 3                 ; moving objects, 0 to 64
//   <other keys>                ; kept as text for the chip's own use
//
// The usable area, width + dx1 - x0 by height + dy1 - y0, must hold at least
// one pixel each way. Numbers are decimal integers. Anything else (an unknown
// section, an unknown key outside [scene], a line that is no "key = value", a
// value out of range) is refused with an error that names the file and line.

#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace tavik::platform {

struct SensorDescription {
  unsigned int width = 1920;
  unsigned int height = 1080;
  unsigned int frame_rate_milli_hz = 30000;
  int x0 = 0;
  int y0 = 0;
  int dx1 = 0;
  int dy1 = 0;
  unsigned int scene_seed = 1;
  unsigned int scene_objects = 3;
  std::map<std::string, std::string> scene_extra;  // the other [scene] keys

  // The description from text; where names the source in error messages.
  // Throws SensorDescriptionError.
  static SensorDescription Parse(const std::string& text, const std::string& where);
  // The description from a file. Throws SensorDescriptionError (also when the
  // file cannot be read).
  static SensorDescription Load(const std::string& path);
  // From the file named by TAVIK_SENSOR_INI, or the default when it is unset
  // or empty. Throws SensorDescriptionError.
  static SensorDescription FromEnvironment();
};

class SensorDescriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr char kSensorDescriptionVariable[] = "TAVIK_SENSOR_INI";

}  // namespace tavik::platform
