#pragma once

#include <memory>

#include "tavik/vorlan/IVorlanService.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::interfaces {
class IAudioLineOutProvider;
}  // namespace tavik::interfaces

namespace tavik::vorlan {
class VorlanEnv;
}  // namespace tavik::vorlan

namespace tavik::vorlan::imp {

// Holds the bus client of the audio line-out service ("com.vantrel.audio.
// lineout"), which plays audio received over RTSP on the camera's line-out,
// and lends it to the audio input services.
//
// The provider is set once at construction and only read afterwards; bus
// calls through it follow the bus client's own thread rules.
class AudioLineOutImp : public IVorlanService {
 public:
  // The environment's bus connection (made on first use) and a client on it;
  // their exceptions propagate.
  explicit AudioLineOutImp(VorlanEnv* env);
  // Takes ownership of `provider` (a stand-alone implementation, say).
  explicit AudioLineOutImp(interfaces::IAudioLineOutProvider* provider);
  ~AudioLineOutImp() override;
  AudioLineOutImp(const AudioLineOutImp&) = delete;
  AudioLineOutImp& operator=(const AudioLineOutImp&) = delete;

  // The provider of the environment's object, creating the object on first
  // use; null when the type is not registered, its creation fails or another
  // type is registered. Not owned: valid while the environment keeps the
  // object.
  static interfaces::IAudioLineOutProvider* TryGetAudioLineOutProvider(VorlanEnv* env);

 private:
  core::Logger* logger_;
  std::unique_ptr<interfaces::IAudioLineOutProvider> provider_;
};

}  // namespace tavik::vorlan::imp
