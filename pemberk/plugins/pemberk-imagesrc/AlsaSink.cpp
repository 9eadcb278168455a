#include "AlsaSink.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "imagelink/audio_settings.h"
#include "imagelink/pipeline_config.h"
#include "tavik/pemberk/Buffer.h"

namespace tavik::pemberk {

namespace {

constexpr const char* kDevice = "fixedRate";
constexpr const char* kGroup = "Audio/Channels/Output#0";
constexpr std::uint32_t kUnknown = IMAGELINK_FOURCC('U', 'N', 'K', 'N');
constexpr std::uint32_t kL16 = IMAGELINK_FOURCC('L', '1', '6', ' ');
constexpr std::uint32_t kPcma = IMAGELINK_FOURCC('P', 'C', 'M', 'A');

std::array<std::int16_t, 256> BuildTable() {
  std::array<std::int16_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int v;
    if (i < 32) {
      v = i - 48;
    } else if (i < 48) {
      v = -16 + (i - 32) / 2;
    } else if (i < 56) {
      v = -8 + (i - 48) / 2;
    } else if (i < 60) {
      v = i - 60;
    } else if (i < 68) {
      v = 0;
    } else if (i < 72) {
      v = i - 67;
    } else if (i < 94) {
      v = 5 + (i - 72) / 2;
    } else if (i < 128) {
      v = i - 78;
    } else {
      v = 50;
    }
    t[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(v);
  }
  return t;
}

}  // namespace

const std::array<std::int16_t, 256>& AlsaSink::CorrectionTable() {
  static const std::array<std::int16_t, 256> table = BuildTable();
  return table;
}

unsigned AlsaSink::TableIndex(std::uint32_t average, std::uint32_t buffer_size) {
  const std::uint32_t step = buffer_size / 256;
  if (step == 0) {
    return 0;
  }
  return std::min<std::uint32_t>(average / step, 255);
}

AlsaSink::AlsaSink(PemberkEnv* env, const IPluginConfiguration& config)
    : BasicSinkPlugin(config),
      format_code_(kUnknown),
      watcher_(CheckNull(env, "AlsaSink: no pipeline environment")->GetTavikSettingsClient()),
      env_(env) {
  const int status = snd_pcm_open(&device_, kDevice, SND_PCM_STREAM_PLAYBACK, 0);
  if (status < 0) {
    logger_->Warning("cannot open audio playback device %s (%s)", kDevice, snd_strerror(status));
    device_ = nullptr;
  }
  setup_playback();
  watcher_.AddSetting(kGroup, "AudioVolume", &volume_);
  watcher_.AddSetting(kGroup, "AudioMute", &mute_);
  watcher_.UpdateSettings();
  ApplyVolume();
}

AlsaSink::~AlsaSink() {
  env_ = nullptr;
  if (device_ != nullptr) {
    snd_pcm_close(device_);
  }
}

void AlsaSink::ApplyVolume() { set_audio_playback_volume(4, 2, mute_ ? 0 : volume_, nullptr); }

void AlsaSink::Configure() {
  const snd_pcm_format_t format = format_code_ == kL16    ? SND_PCM_FORMAT_S16_BE
                                  : format_code_ == kPcma ? SND_PCM_FORMAT_A_LAW
                                                          : SND_PCM_FORMAT_MU_LAW;
  snd_pcm_drop(device_);
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  int e;
  if ((e = snd_pcm_hw_params_any(device_, hw)) < 0) {
    logger_->Warning("Can't init sound hardware struct: %s\n", snd_strerror(e));
  }
  if ((e = snd_pcm_hw_params_set_format(device_, hw, format)) < 0) {
    logger_->Warning("Can't set format %d: %s\n", static_cast<int>(format), snd_strerror(e));
  }
  if ((e = snd_pcm_hw_params_set_rate(device_, hw, static_cast<unsigned>(sample_rate_), 0)) < 0) {
    logger_->Warning("Can't set sample rate %d : %s\n", sample_rate_, snd_strerror(e));
  }
  if ((e = snd_pcm_hw_params_set_channels(device_, hw, 1)) < 0) {
    logger_->Warning("Can't set channels %d: %s\n", 1, snd_strerror(e));
  }
  if ((e = snd_pcm_hw_params_set_access(device_, hw, SND_PCM_ACCESS_RW_NONINTERLEAVED)) < 0) {
    logger_->Warning("Access type not available: %s", snd_strerror(e));
  }
  snd_pcm_uframes_t wanted = 4096;
  if ((e = snd_pcm_hw_params_set_buffer_size_near(device_, hw, &wanted)) < 0) {
    logger_->Warning("Can't set buffer size: %s", snd_strerror(e));
  }
  if ((e = snd_pcm_hw_params(device_, hw)) < 0) {
    logger_->Warning("Can't set hardware params: %s\n", snd_strerror(e));
  }
  snd_pcm_uframes_t granted = 0, period = 0;
  if ((e = snd_pcm_get_params(device_, &granted, &period)) < 0) {
    logger_->Warning("Can't get buffer size: %s\n", snd_strerror(e));
  } else if (granted < buffer_size_) {
    buffer_size_ = static_cast<std::uint32_t>(granted);
  }
  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  snd_pcm_sw_params_current(device_, sw);
  if ((e = snd_pcm_sw_params_set_start_threshold(device_, sw, buffer_size_ / 2)) < 0) {
    logger_->Warning("Can't set start threshold: %s\n", snd_strerror(e));
  }
  snd_pcm_sw_params(device_, sw);
}

bool AlsaSink::Write(const unsigned char* data, unsigned frames, unsigned bytes) {
  while (frames > 0) {
    void* channels[1] = {const_cast<unsigned char*>(data)};
    const snd_pcm_sframes_t n = snd_pcm_writen(device_, channels, frames);
    if (n <= 0) {
      snd_pcm_prepare(device_);
      return false;
    }
    data += static_cast<std::size_t>(n) * bytes;
    frames -= static_cast<unsigned>(n);
    if (frames > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return true;
}

unsigned AlsaSink::NextDistance() const {
  return static_cast<unsigned>(std::abs((std::rand() & 0x7FF0) / adjust_ + 15));
}

void AlsaSink::OnBuffer(const Sink* /*sink*/, Buffer* buffer) {
  std::unique_ptr<Buffer> owned(buffer);
  if (device_ == nullptr) {
    return;
  }
  const BufferFormat& format = buffer->GetFormat();
  int rate = 0, bits = 0;
  if (!format.Get("Samples", rate) || !format.Get("Bits", bits)) {
    if (!warned_format_) {
      logger_->Warning("AlsaSink: audio buffer without \"Samples\" or \"Bits\"; not played");
      warned_format_ = true;
    }
    return;
  }
  warned_format_ = false;
  const unsigned bytes = bits == 0 ? 1u : static_cast<unsigned>(bits + 7) / 8;

  if (watcher_.TryUpdateSettings()) {
    ApplyVolume();
  }
  if (format.GetFormat() != format_code_ || rate != sample_rate_) {
    format_code_ = format.GetFormat();
    sample_rate_ = rate;
    Configure();
  }

  const unsigned char* data = buffer->GetData();
  unsigned frames = buffer->GetLength() / bytes;
  if (adjust_ == 0) {
    Write(data, frames, bytes);
  } else {
    if (distance_ == 0) {
      distance_ = NextDistance();
    }
    while (frames > 0) {
      unsigned chunk;
      bool correct = false;
      if (distance_ < frames) {
        chunk = distance_;
        distance_ = NextDistance();
        correct = true;
      } else {
        chunk = frames;
        distance_ -= frames;
      }
      if (chunk > 0 && !Write(data, chunk, bytes)) {
        logger_->Information("AlsaSink Underrun\n");
      }
      data += static_cast<std::size_t>(chunk) * bytes;
      frames -= chunk;
      if (correct) {
        if (adjust_ < 0) {
          // One sample left out.
          if (frames > 0) {
            data += bytes;
            --frames;
          }
        } else {
          // The last written sample once more.
          data -= bytes;
          ++frames;
        }
      }
    }
  }

  snd_pcm_sframes_t avail = 0, delay = 0;
  if (snd_pcm_avail_delay(device_, &avail, &delay) < 0) {
    delay = 0;
  }
  const long long free_frames = static_cast<long long>(buffer_size_) - delay;
  average_ = static_cast<std::uint32_t>(
      (static_cast<unsigned long long>(average_) * 15 + 8 +
       static_cast<unsigned long long>(free_frames > 0 ? free_frames : 0)) /
      16);
  adjust_ = CorrectionTable()[TableIndex(average_, buffer_size_)];
  if (++log_counter_ > 20) {
    logger_->Information("Alsa Sink bytes remaining running Avg %d adjust %d distance %d",
                         static_cast<int>(average_), adjust_, static_cast<int>(distance_));
    log_counter_ = 0;
  }
}

}  // namespace tavik::pemberk
