// lua-test-targets: serves the targets that the Lua module tests call, each
// through its generated target runner, on the broker of this machine:
//   demo "demo"                       increment answers inval and inval + 1;
//                                     delayed_event publishes its tag after
//                                     the delay
//   audio_param "audio_param"         volumes kept per stream type; any other
//                                     setting is unsupported (8)
//   image_sensor "image_sensor"       one 1920x1080 sensor
//   recording_control "recording_control"  retention time kept; setting the
//                                     streams publishes recording_state_changed
// Prints "ready" once the broker lists every target, then serves until its
// standard input closes.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vmark/core/Status.h"
#include "vmark/interfaces/audio_param_target.h"
#include "vmark/interfaces/broker_initiator.h"
#include "vmark/interfaces/demo_target.h"
#include "vmark/interfaces/image_sensor_target.h"
#include "vmark/interfaces/recording_control_target.h"

namespace {

class Demo : public VmarkApiDemoTargetImplBase {
 public:
  Demo() : VmarkApiDemoTargetImplBase(nullptr) {}
  ~Demo() override {
    for (auto& thread : senders_)
      thread.join();
  }
  vmark_core_status increment(unsigned int inval, unsigned int* orig,
                              unsigned int* incremented) override {
    *orig = inval;
    *incremented = inval + 1;
    return VMARK_CORE_STATUS_NO_ERROR;
  }
  vmark_core_status delayedEvent(unsigned int delay, unsigned int tag) override {
    std::lock_guard<std::mutex> lock(senders_mutex_);
    senders_.emplace_back([this, delay, tag] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      sendEventDelayedEvent(tag);
    });
    return VMARK_CORE_STATUS_NO_ERROR;
  }

 private:
  std::mutex senders_mutex_;
  std::vector<std::thread> senders_;  // Guarded by senders_mutex_.
};

class Audio : public VmarkApiAudioParamTargetImplBase {
 public:
  Audio() : VmarkApiAudioParamTargetImplBase(nullptr) {}
  vmark_core_status applyStaticAudioSettings() override { return VMARK_CORE_STATUS_NO_ERROR; }
  vmark_core_status getAudioVolume(unsigned int stream, int, int* volume) override {
    std::lock_guard<std::mutex> lock(mutex_);
    *volume = volumes_[stream];
    return VMARK_CORE_STATUS_NO_ERROR;
  }
  vmark_core_status setAudioVolume(unsigned int stream, int, int volume) override {
    std::lock_guard<std::mutex> lock(mutex_);
    volumes_[stream] = volume;
    return VMARK_CORE_STATUS_NO_ERROR;
  }
  vmark_core_status getAudioType(unsigned int, int, int*) override { return kUnsupported; }
  vmark_core_status setAudioType(unsigned int, int, int) override { return kUnsupported; }
  vmark_core_status getAudioRate(unsigned int, int, int*) override { return kUnsupported; }
  vmark_core_status setAudioRate(unsigned int, int, int) override { return kUnsupported; }
  vmark_core_status getAudioPlaybackVolume(unsigned int, int, int*) override {
    return kUnsupported;
  }
  vmark_core_status setAudioPlaybackVolume(unsigned int, int, int) override { return kUnsupported; }
  vmark_core_status getAudioSource(unsigned int, int, int*) override { return kUnsupported; }
  vmark_core_status setAudioSource(unsigned int, int, int) override { return kUnsupported; }
  vmark_core_status getAudioFrameSize(unsigned int, int, int*) override { return kUnsupported; }
  vmark_core_status setAudioFrameSize(unsigned int, int, int) override { return kUnsupported; }

 private:
  static constexpr vmark_core_status kUnsupported = VMARK_CORE_STATUS_UNSUPPORTED_FUNCTION;
  std::mutex mutex_;
  std::map<unsigned int, int> volumes_;  // Guarded by mutex_.
};

class Sensor : public VmarkApiImageSensorTargetImplBase {
 public:
  Sensor() : VmarkApiImageSensorTargetImplBase(nullptr) {}
  vmark_core_status getCount(unsigned int* count) override {
    *count = 1;
    return VMARK_CORE_STATUS_NO_ERROR;
  }
  vmark_core_status getDimensions(unsigned int index, unsigned int* width,
                                  unsigned int* height) override {
    if (index != 0)
      return VMARK_CORE_STATUS_INVALID_PARAMS;
    *width = 1920;
    *height = 1080;
    return VMARK_CORE_STATUS_NO_ERROR;
  }
  vmark_core_status getBorder(unsigned int index, int* x0, int* y0, int* dx1, int* dy1) override {
    if (index != 0)
      return VMARK_CORE_STATUS_INVALID_PARAMS;
    *x0 = -8;
    *y0 = -4;
    *dx1 = 8;
    *dy1 = 4;
    return VMARK_CORE_STATUS_NO_ERROR;
  }
};

class Recording : public VmarkApiRecordingControlTargetImplBase {
 public:
  Recording() : VmarkApiRecordingControlTargetImplBase(nullptr) {}
  vmark_core_status setRecordingStreams(unsigned int video, unsigned char audio,
                                        unsigned char metadata) override {
    {
      std::lock_guard<std::mutex> lock(state_mutex_);
      video_ = video;
      audio_ = audio;
      metadata_ = metadata;
    }
    return sendEventRecordingStateChanged(video, 0, audio, 0, metadata, 0);
  }
  vmark_core_status getCurrentRecordingState(unsigned int* video, unsigned int* video_err,
                                             unsigned char* audio, unsigned int* audio_err,
                                             unsigned char* metadata,
                                             unsigned int* metadata_err) override {
    std::lock_guard<std::mutex> lock(state_mutex_);
    *video = video_;
    *audio = audio_;
    *metadata = metadata_;
    *video_err = *audio_err = *metadata_err = 0;
    return VMARK_CORE_STATUS_NO_ERROR;
  }
  vmark_core_status getMaxRetentionTime(unsigned int* seconds, unsigned int* micro) override {
    std::lock_guard<std::mutex> lock(state_mutex_);
    *seconds = seconds_;
    *micro = micro_;
    return VMARK_CORE_STATUS_NO_ERROR;
  }
  vmark_core_status setMaxRetentionTime(unsigned int seconds, unsigned int micro) override {
    std::lock_guard<std::mutex> lock(state_mutex_);
    seconds_ = seconds;
    micro_ = micro;
    return VMARK_CORE_STATUS_NO_ERROR;
  }
  vmark_core_status clearRecordings() override { return VMARK_CORE_STATUS_NO_ERROR; }

 private:
  std::mutex state_mutex_;
  unsigned int video_ = 0;  // Guarded by state_mutex_, as are the members below.
  unsigned char audio_ = 0;
  unsigned char metadata_ = 0;
  unsigned int seconds_ = 0;
  unsigned int micro_ = 0;
};

// True when the broker lists category/identifier.
bool Listed(void* broker, const char* category, const char* identifier) {
  char** categories = nullptr;
  char** identifiers = nullptr;
  unsigned char** enabled = nullptr;
  if (vmark_api_broker_get_targets_send(broker, "broker", category, &categories, &identifiers,
                                        &enabled) != VMARK_CORE_STATUS_NO_ERROR)
    return false;
  bool seen = false;
  for (char** slot = identifiers; slot != nullptr && *slot != nullptr; ++slot)
    seen = seen || std::strcmp(*slot, identifier) == 0;
  vmark_core_free_string_array(categories);
  vmark_core_free_string_array(identifiers);
  vmark_core_free_bool_array(enabled);
  return seen;
}

}  // namespace

int main() {
  try {
    VmarkApiDemoTargetRun demo("demo", nullptr, std::make_shared<Demo>());
    VmarkApiAudioParamTargetRun audio("audio_param", nullptr, std::make_shared<Audio>());
    VmarkApiImageSensorTargetRun sensor("image_sensor", nullptr, std::make_shared<Sensor>());
    VmarkApiRecordingControlTargetRun recording("recording_control", nullptr,
                                                std::make_shared<Recording>());

    void* broker = nullptr;
    if (vmark_api_broker_initiator_init(nullptr, &broker, 0, nullptr) != 0) {
      std::fprintf(stderr, "lua-test-targets: no broker initiator\n");
      return 1;
    }
    const char* targets[] = {"demo", "audio_param", "image_sensor", "recording_control"};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (const char* name : targets) {
      while (!Listed(broker, name, name)) {
        if (std::chrono::steady_clock::now() > deadline) {
          std::fprintf(stderr, "lua-test-targets: %s not registered\n", name);
          return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    vmark_api_broker_initiator_deinit(broker);
    std::printf("ready\n");
    std::fflush(stdout);

    char buffer[64];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "lua-test-targets: %s\n", error.what());
    return 1;
  }
  return 0;
}
