// The simulated codec's PCM: an ALSA I/O plug-in paced by the monotonic
// clock. Capture gives a tone whose frequency follows the capture source
// (line 440 Hz, microphone 1000 Hz) and whose level follows the PGA capture
// volume and switch of the mixer state file; playback appends what it is
// given to a file. One channel; mu-law, A-law, S8, S16 LE and BE; exact
// rates 8000 to 48000 Hz; periods of at most about 20 ms at 8 kHz.
//
// Configuration: pcm.NAME { type codec [state FILE] [output FILE] [skew PPM] }

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codec_state.h"

namespace {

struct Codec {
  snd_pcm_ioplug_t io{};
  int timer = -1;
  std::string state_path;
  std::string output_path;
  FILE* output = nullptr;
  double skew_ppm = 0;
  timespec started{};
  snd_pcm_uframes_t position = 0;  // frames moved since start
  double phase = 0;
};

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double Seconds(const timespec& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

int Start(snd_pcm_ioplug_t* io) {
  auto* c = static_cast<Codec*>(io->private_data);
  clock_gettime(CLOCK_MONOTONIC, &c->started);
  c->position = 0;
  const long period_ns = static_cast<long>(1e9 * static_cast<double>(io->period_size) / io->rate);
  itimerspec pacing{};
  pacing.it_interval.tv_sec = period_ns / 1000000000L;
  pacing.it_interval.tv_nsec = period_ns % 1000000000L;
  pacing.it_value = pacing.it_interval;
  timerfd_settime(c->timer, 0, &pacing, nullptr);
  return 0;
}

int Stop(snd_pcm_ioplug_t* io) {
  auto* c = static_cast<Codec*>(io->private_data);
  itimerspec disarmed{};
  timerfd_settime(c->timer, 0, &disarmed, nullptr);
  return 0;
}

// Frames the clock allows since the start, within the buffer.
snd_pcm_sframes_t Pointer(snd_pcm_ioplug_t* io) {
  auto* c = static_cast<Codec*>(io->private_data);
  if (io->state != SND_PCM_STATE_RUNNING)
    return static_cast<snd_pcm_sframes_t>(c->position % io->buffer_size);
  const double elapsed = (Now() - Seconds(c->started)) * (1.0 + c->skew_ppm / 1e6);
  auto frames = static_cast<snd_pcm_uframes_t>(elapsed * io->rate);
  if (io->stream == SND_PCM_STREAM_PLAYBACK) {
    // The codec plays what it was given and waits for more.
    if (frames > io->appl_ptr)
      frames = io->appl_ptr;
  } else if (frames >= io->appl_ptr + io->buffer_size) {
    return -EPIPE;  // capture overrun: more than a buffer unread
  }
  c->position = frames;
  return static_cast<snd_pcm_sframes_t>(frames % io->buffer_size);
}

int Encode(snd_pcm_format_t format, double value, uint8_t* out) {
  const int linear = static_cast<int>(std::lround(value * 32767.0));
  switch (format) {
    case SND_PCM_FORMAT_S8:
      out[0] = static_cast<uint8_t>(static_cast<int8_t>(linear >> 8));
      return 1;
    case SND_PCM_FORMAT_S16_LE:
      out[0] = static_cast<uint8_t>(linear & 0xff);
      out[1] = static_cast<uint8_t>((linear >> 8) & 0xff);
      return 2;
    case SND_PCM_FORMAT_S16_BE:
      out[0] = static_cast<uint8_t>((linear >> 8) & 0xff);
      out[1] = static_cast<uint8_t>(linear & 0xff);
      return 2;
    case SND_PCM_FORMAT_A_LAW:
      out[0] = codec_state::ALaw(static_cast<int16_t>(linear));
      return 1;
    default:
      out[0] = codec_state::MuLaw(static_cast<int16_t>(linear));
      return 1;
  }
}

snd_pcm_sframes_t Transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                           snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  auto* c = static_cast<Codec*>(io->private_data);
  const snd_pcm_channel_area_t& a = areas[0];
  const int bytes = snd_pcm_format_physical_width(io->format) / 8;
  auto* base = static_cast<uint8_t*>(a.addr) + a.first / 8;
  const unsigned step = a.step / 8;
  if (io->stream == SND_PCM_STREAM_PLAYBACK) {
    if (c->output != nullptr) {
      for (snd_pcm_uframes_t i = 0; i < size; ++i)
        std::fwrite(base + (offset + i) * step, 1, static_cast<size_t>(bytes), c->output);
      std::fflush(c->output);
    }
    return static_cast<snd_pcm_sframes_t>(size);
  }
  const codec_state::State state = codec_state::Load(c->state_path);
  const double frequency = state.source_mic ? 1000.0 : 440.0;
  const double level =
      state.pga_switch ? 0.5 * state.pga_volume / static_cast<double>(codec_state::kPgaMax) : 0.0;
  for (snd_pcm_uframes_t i = 0; i < size; ++i) {
    Encode(io->format, level * std::sin(c->phase), base + (offset + i) * step);
    c->phase += 2 * M_PI * frequency / io->rate;
    if (c->phase > 2 * M_PI)
      c->phase -= 2 * M_PI;
  }
  return static_cast<snd_pcm_sframes_t>(size);
}

// Waits until the clock has played everything written.
int Drain(snd_pcm_ioplug_t* io) {
  auto* c = static_cast<Codec*>(io->private_data);
  if (io->state != SND_PCM_STATE_DRAINING && io->state != SND_PCM_STATE_RUNNING)
    return 0;
  const double end = Seconds(c->started) +
                     static_cast<double>(io->appl_ptr) / io->rate / (1.0 + c->skew_ppm / 1e6);
  const double wait = end - Now();
  if (wait > 0) {
    timespec t{static_cast<time_t>(wait), static_cast<long>((wait - std::floor(wait)) * 1e9)};
    nanosleep(&t, nullptr);
  }
  return 0;
}

int PollRevents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int, unsigned short* revents) {
  uint64_t expirations;
  while (read(pfd[0].fd, &expirations, sizeof expirations) > 0) {
  }
  *revents = io->stream == SND_PCM_STREAM_CAPTURE ? POLLIN : POLLOUT;
  return 0;
}

int Close(snd_pcm_ioplug_t* io) {
  auto* c = static_cast<Codec*>(io->private_data);
  if (c->timer >= 0)
    close(c->timer);
  if (c->output != nullptr)
    std::fclose(c->output);
  delete c;
  return 0;
}

const snd_pcm_ioplug_callback_t kCallbacks = [] {
  snd_pcm_ioplug_callback_t cb{};
  cb.start = Start;
  cb.stop = Stop;
  cb.pointer = Pointer;
  cb.transfer = Transfer;
  cb.close = Close;
  cb.poll_revents = PollRevents;
  cb.drain = Drain;
  return cb;
}();

int Constraints(snd_pcm_ioplug_t* io) {
  static const unsigned int kAccess[] = {SND_PCM_ACCESS_RW_INTERLEAVED,
                                         SND_PCM_ACCESS_RW_NONINTERLEAVED};
  static const unsigned int kFormats[] = {SND_PCM_FORMAT_MU_LAW, SND_PCM_FORMAT_A_LAW,
                                          SND_PCM_FORMAT_S8, SND_PCM_FORMAT_S16_LE,
                                          SND_PCM_FORMAT_S16_BE};
  int error;
  if ((error = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 2, kAccess)) < 0 ||
      (error = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 5, kFormats)) < 0 ||
      (error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 1)) < 0 ||
      (error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 8000, 48000)) < 0 ||
      (error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 320)) < 0 ||
      (error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0)
    return error;
  return 0;
}

}  // namespace

extern "C" SND_PCM_PLUGIN_DEFINE_FUNC(codec) {
  (void)root;
  auto* c = new Codec;
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t* n = snd_config_iterator_entry(i);
    const char* id;
    if (snd_config_get_id(n, &id) < 0)
      continue;
    const char* text = nullptr;
    if (std::strcmp(id, "comment") == 0 || std::strcmp(id, "type") == 0 ||
        std::strcmp(id, "hint") == 0)
      continue;
    if (std::strcmp(id, "state") == 0 && snd_config_get_string(n, &text) == 0) {
      c->state_path = text;
    } else if (std::strcmp(id, "output") == 0 && snd_config_get_string(n, &text) == 0) {
      c->output_path = text;
    } else if (std::strcmp(id, "skew") == 0) {
      long ppm = 0;
      if (snd_config_get_integer(n, &ppm) < 0 && snd_config_get_string(n, &text) == 0)
        ppm = std::atol(text);
      c->skew_ppm = static_cast<double>(ppm);
    } else {
      SNDERR("Unknown field %s", id);
      delete c;
      return -EINVAL;
    }
  }
  c->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (c->timer < 0) {
    delete c;
    return -errno;
  }
  if (stream == SND_PCM_STREAM_PLAYBACK && !c->output_path.empty())
    c->output = std::fopen(c->output_path.c_str(), "ab");
  c->io.version = SND_PCM_IOPLUG_VERSION;
  c->io.name = "simulated codec";
  c->io.callback = &kCallbacks;
  c->io.private_data = c;
  c->io.poll_fd = c->timer;
  c->io.poll_events = POLLIN;  // the timer; poll_revents reports POLLOUT for playback
  c->io.mmap_rw = 0;
  int error = snd_pcm_ioplug_create(&c->io, name, stream, mode);
  if (error < 0) {
    Close(&c->io);
    return error;
  }
  if ((error = Constraints(&c->io)) < 0) {
    snd_pcm_ioplug_delete(&c->io);
    return error;
  }
  *pcmp = c->io.pcm;
  return 0;
}

extern "C" {
SND_PCM_PLUGIN_SYMBOL(codec);
}
