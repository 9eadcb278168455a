// The audio capture thread: fills the capture buffers from the ALSA device
// "fixedRate" and lends them to stream 5; returned buffers and settings
// commands come through the audio queue, which the thread polls between
// reads and never waits on.

#include <alsa/asoundlib.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "ImageLink.h"
#include "Internal.h"
#include "imagelink/audio_settings.h"
#include "imagelink/image_exchange.h"
#include "imagelink/video_settings.h"

namespace {
constexpr const char* kDevice = "fixedRate";
}

int ImageLink::rcvAudioBuffer(_image_buffer* record, unsigned int timeout_ms) {
  std::unique_lock<std::mutex> lock(audio_mutex_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  if (!audio_condition_.wait_until(lock, deadline, [this] { return !audio_queue_.empty(); }))
    return -1;
  *record = audio_queue_.front();
  audio_queue_.pop_front();
  return 0;
}

void ImageLink::translateAudiotype(image_data_type code, int* format_out, int* bits) {
  snd_pcm_format_t f = SND_PCM_FORMAT_MU_LAW;
  int b = 8;
  switch (code) {
    case IMAGELINK_FOURCC('P', 'C', 'M', '8'):
      f = SND_PCM_FORMAT_S8;
      break;
    case IMAGELINK_FOURCC('P', '1', '6', 'L'):
      f = SND_PCM_FORMAT_S16_LE;
      b = 16;
      break;
    case IMAGELINK_FOURCC('P', '1', '6', 'B'):
      f = SND_PCM_FORMAT_S16_BE;
      b = 16;
      break;
    case IMAGELINK_FOURCC('A', 'L', 'A', 'W'):
      f = SND_PCM_FORMAT_A_LAW;
      break;
    default:
      break;
  }
  if (format_out != nullptr)
    *format_out = static_cast<int>(f);
  if (bits != nullptr)
    *bits = b;
}

void ImageLink::setupPcm(snd_pcm_t* device, int format_code, int rate) {
  const auto format = static_cast<snd_pcm_format_t>(format_code);
  snd_pcm_drop(device);
  snd_pcm_hw_params_t* params;
  snd_pcm_hw_params_alloca(&params);
  int error;
  if ((error = snd_pcm_hw_params_any(device, params)) < 0)
    std::printf("Can't init sound hardware struct: %s\n", snd_strerror(error));
  if ((error = snd_pcm_hw_params_set_format(device, params, format)) < 0)
    std::printf("Can't set format %d: %s\n", static_cast<int>(format), snd_strerror(error));
  if ((error = snd_pcm_hw_params_set_rate(device, params, static_cast<unsigned int>(rate), 0)) < 0)
    std::printf("Can't set sample rate %d : %s\n", rate, snd_strerror(error));
  if ((error = snd_pcm_hw_params_set_channels(device, params, 1)) < 0)
    std::printf("Can't set channels %d: %s\n", 1, snd_strerror(error));
  if ((error = snd_pcm_hw_params_set_access(device, params,
                                            SND_PCM_ACCESS_RW_NONINTERLEAVED)) < 0)
    std::printf("Access type not available: %s", snd_strerror(error));
  if ((error = snd_pcm_hw_params(device, params)) < 0)
    std::printf("Can't set hardware params: %s\n", snd_strerror(error));
  std::fflush(stdout);
}

void ImageLink::audioThread() {
  for (auto& buffer : capture_buffers_)
    audio_free_.push_back(buffer);

  snd_pcm_t* device = nullptr;
  int error = snd_pcm_open(&device, kDevice, SND_PCM_STREAM_CAPTURE, 0);
  if (error < 0) {
    imagelink::Log(3, "cannot open audio device %s (%s)", kDevice, snd_strerror(error));
    return;
  }

  int code = 0, rate = 0, samples = 0;
  get_audio_type(5, 1, &code, nullptr);
  get_audio_rate(5, 1, &rate, nullptr);
  get_audio_frame_size(5, 1, &samples, nullptr);
  image_data_type format_code = code != 0 ? static_cast<image_data_type>(code)
                                          : IMAGELINK_FOURCC('U', 'L', 'A', 'W');
  if (rate <= 0)
    rate = 8000;
  if (samples <= 0)
    samples = 400;
  int format = SND_PCM_FORMAT_MU_LAW;
  int bits = 8;
  translateAudiotype(format_code, &format, &bits);
  setupPcm(device, format, rate);

  uint64_t sample_count = 0;
  uint32_t sequence = 0;
  uint8_t* current = nullptr;
  bool terminate = false;

  // A record taken from the audio queue: a returned buffer or a command.
  auto handle = [&](const _image_buffer& record) {
    if (record.buf_size >= 0) {
      audio_free_.push_back(static_cast<uint8_t*>(record.buf_addr));
      return;
    }
    switch (record.buf_size) {
      case IMAGELINK_CMD_TERMINATE:
        terminate = true;
        break;
      case -7:
        samples = record.data_size;
        break;
      case -9:
        if (static_cast<image_data_type>(record.data_size) != format_code) {
          format_code = static_cast<image_data_type>(record.data_size);
          translateAudiotype(format_code, &format, &bits);
          setupPcm(device, format, rate);
        }
        break;
      case -11:
        if (record.data_size != rate) {
          rate = record.data_size;
          setupPcm(device, format, rate);
        }
        break;
      default:
        break;
    }
  };

  while (!terminate) {
    if (current == nullptr) {
      if (!audio_free_.empty()) {
        current = audio_free_.front();
        audio_free_.pop_front();
      } else {
        _image_buffer record;
        if (rcvAudioBuffer(&record, 0) != 0)
          sleep(1);
        else
          handle(record);
        continue;
      }
    }

    _image_buffer record{};
    record.frame_num = sequence;
    const uint64_t micros = sample_count * 1000000ULL / static_cast<uint64_t>(rate);
    timeval capture{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
    record.timestamp = image_time{static_cast<int32_t>(capture.tv_sec),
                                  static_cast<int32_t>(capture.tv_usec)};
    timeval now;
    gettimeofday(&now, nullptr);
    audio_filter_.enterTimeValues(capture, now);
    const timeval wall = audio_filter_.getWallTime(capture);
    record.wall_timestamp = image_time{static_cast<int32_t>(wall.tv_sec),
                                       static_cast<int32_t>(wall.tv_usec)};
    record.data_type = format_code;
    record.buf_addr = current;
    record.data_addr = current;
    record.buf_size = kCaptureBufferSize;
    record.data_size = samples * bits / 8;
    const uint32_t one_channel = 1;  // the width and height word
    std::memcpy(&record.width, &one_channel, sizeof one_channel);
    record.pitch = static_cast<uint32_t>(rate);
    record.bits_per_sample = static_cast<uint32_t>(bits);
    sample_count += static_cast<uint64_t>(samples);
    ++sequence;

    int have = 0;
    while (have < samples && !terminate) {
      void* channels[2] = {current + have * bits / 8, scratch_};
      const snd_pcm_sframes_t got =
          snd_pcm_readn(device, channels, static_cast<snd_pcm_uframes_t>(samples - have));
      if (got == -EPIPE) {
        snd_pcm_prepare(device);
      } else if (got < 0) {
        imagelink::Log(3, "audioThreadTerminating %s", snd_strerror(static_cast<int>(got)));
        snd_pcm_close(device);
        return;
      } else {
        have += static_cast<int>(got);
      }
      _image_buffer queued;
      if (rcvAudioBuffer(&queued, 0) == 0)
        handle(queued);
    }

    StreamInterface* target = streams_[5];
    if (target != nullptr && target->active() && ok_to_use_mcfw()) {
      if (target->sendBuffer(&record) == 0)
        current = nullptr;
    }
  }
  snd_pcm_close(device);
}
