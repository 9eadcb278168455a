#pragma once

#include <alsa/asoundlib.h>

#include <array>
#include <cstdint>

#include "tavik/pemberk/BasicSinkPlugin.h"
#include "tavik/pemberk/PemberkEnv.h"
#include "tavik/settings/SettingsWatcher.h"

namespace tavik::pemberk {

// The "AlsaSink" plug-in: plays the audio buffers routed to it on the
// camera's output (the PCM "fixedRate"), one channel, reconfiguring the
// device when the format code or the sample rate ("Samples") changes. It
// keeps the device about three quarters full by dropping or repeating
// single samples at random spacing, at a rate taken from a table indexed by
// the running average of the free space. Volume and mute of
// "Audio/Channels/Output#0" go to the codec through the front end.
//
// Confined to the thread that pushes into it; keeps no lock.
class AlsaSink : public BasicSinkPlugin {
 public:
  // Correction rate by table index: negative drops, positive repeats.
  static const std::array<std::int16_t, 256>& CorrectionTable();
  // The table index of an average free space in a device buffer of
  // `buffer_size` frames; 0 for a buffer below 256 frames.
  static unsigned TableIndex(std::uint32_t average, std::uint32_t buffer_size);

  AlsaSink(PemberkEnv* env, const IPluginConfiguration& config);
  ~AlsaSink() override;

  // Takes the buffer and always releases it.
  void OnBuffer(const Sink* sink, Buffer* buffer) override;

 private:
  void ApplyVolume();
  void Configure();
  // Writes `frames` samples of `bytes` each from `data`; false when the
  // device failed (it has been prepared again).
  bool Write(const unsigned char* data, unsigned frames, unsigned bytes);
  unsigned NextDistance() const;

  std::uint32_t format_code_;
  int sample_rate_ = 0;
  settings::SettingsWatcher watcher_;
  int adjust_ = 0;
  unsigned distance_ = 0;
  std::uint32_t buffer_size_ = 4096;
  std::uint32_t average_ = 3072;
  std::uint32_t log_counter_ = 0;
  int volume_ = 0;
  bool mute_ = false;
  snd_pcm_t* device_ = nullptr;
  PemberkEnv* env_;
  bool warned_format_ = false;
};

}  // namespace tavik::pemberk
