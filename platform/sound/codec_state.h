#pragma once

// The simulated codec's mixer elements and their state file, shared by the
// mixer plug-in (which writes it) and the PCM plug-in (which reads the
// capture volume, switch and source). The file holds one line per element:
// its name and its values.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace codec_state {

enum class Kind { kInteger, kBoolean, kEnumerated };

struct Element {
  const char* name;
  Kind kind;
  long max;                  // integer maximum (minimum 0)
  const char* const* items;  // enumerated items
  unsigned item_count;
  long initial;
};

inline constexpr long kPgaMax = 119;
inline constexpr const char* kDacItems[] = {"DAC_L1", "DAC_L3", "DAC_L2"};
inline constexpr const char* kHpcomItems[] = {"differential of HPLOUT", "constant VCM",
                                              "single-ended"};

inline constexpr Element kElements[] = {
    {"PGA Capture Volume", Kind::kInteger, kPgaMax, nullptr, 0, 59},
    {"PGA Capture Switch", Kind::kBoolean, 1, nullptr, 0, 1},
    {"PCM Playback Volume", Kind::kInteger, 127, nullptr, 0, 127},
    {"PCM Playback Switch", Kind::kBoolean, 1, nullptr, 0, 1},
    {"HP Playback Switch", Kind::kBoolean, 1, nullptr, 0, 1},
    {"Left PGA Mixer Line1L Switch", Kind::kBoolean, 1, nullptr, 0, 1},
    {"Left PGA Mixer Mic3R Switch", Kind::kBoolean, 1, nullptr, 0, 0},
    {"Left PGA Mixer Line1R Switch", Kind::kBoolean, 1, nullptr, 0, 0},
    {"Left PGA Mixer Line2L Switch", Kind::kBoolean, 1, nullptr, 0, 0},
    {"Left PGA Mixer Mic3L Switch", Kind::kBoolean, 1, nullptr, 0, 0},
    {"Right PGA Mixer Line1L Switch", Kind::kBoolean, 1, nullptr, 0, 0},
    {"Right PGA Mixer Line1R Switch", Kind::kBoolean, 1, nullptr, 0, 0},
    {"Right PGA Mixer Line2R Switch", Kind::kBoolean, 1, nullptr, 0, 0},
    {"Right PGA Mixer Mic3L Switch", Kind::kBoolean, 1, nullptr, 0, 0},
    {"Right PGA Mixer Mic3R Switch", Kind::kBoolean, 1, nullptr, 0, 0},
    {"Left DAC Mux", Kind::kEnumerated, 0, kDacItems, 3, 0},
    {"Left HPCOM Mux", Kind::kEnumerated, 0, kHpcomItems, 3, 0},
};
inline constexpr unsigned kCount = sizeof kElements / sizeof kElements[0];

struct Values {
  long value[kCount];
};

inline Values Defaults() {
  Values v{};
  for (unsigned i = 0; i < kCount; ++i)
    v.value[i] = kElements[i].initial;
  return v;
}

// Lines "index value"; unknown or out-of-range lines are skipped.
inline Values LoadValues(const std::string& path) {
  Values v = Defaults();
  if (path.empty())
    return v;
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr)
    return v;
  unsigned index;
  long value;
  while (std::fscanf(f, "%u %ld", &index, &value) == 2)
    if (index < kCount)
      v.value[index] = value;
  std::fclose(f);
  return v;
}

// Written to a temporary file and renamed over the state file.
inline void SaveValues(const std::string& path, const Values& v) {
  if (path.empty())
    return;
  const std::string temporary = path + ".tmp";
  FILE* f = std::fopen(temporary.c_str(), "w");
  if (f == nullptr)
    return;
  for (unsigned i = 0; i < kCount; ++i)
    std::fprintf(f, "%u %ld\n", i, v.value[i]);
  if (std::fclose(f) == 0)
    std::rename(temporary.c_str(), path.c_str());
}

struct State {
  long pga_volume;
  bool pga_switch;
  bool source_mic;
};

inline State Load(const std::string& path) {
  const Values v = LoadValues(path);
  return State{v.value[0], v.value[1] != 0, v.value[6] != 0 && v.value[5] == 0};
}

inline uint8_t MuLaw(int16_t sample) {
  const int kBias = 0x84;
  int s = sample;
  int sign = (s >> 8) & 0x80;
  if (sign)
    s = -s;
  if (s > 32635)
    s = 32635;
  s += kBias;
  int exponent = 7;
  for (int mask = 0x4000; (s & mask) == 0 && exponent > 0; mask >>= 1)
    --exponent;
  const int mantissa = (s >> (exponent + 3)) & 0x0f;
  return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

inline uint8_t ALaw(int16_t sample) {
  int s = sample;
  int sign = s >= 0 ? 0x80 : 0;
  if (!sign)
    s = -s - 1;
  if (s > 32767)
    s = 32767;
  int exponent = 7;
  for (int mask = 0x4000; (s & mask) == 0 && exponent > 0; mask >>= 1)
    --exponent;
  const int mantissa = (s >> (exponent == 0 ? 4 : exponent + 3)) & 0x0f;
  return static_cast<uint8_t>((sign | (exponent << 4) | mantissa) ^ 0x55);
}

}  // namespace codec_state
