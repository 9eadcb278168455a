#include "tavik/vorlan/AudioServiceSources.h"

#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/AudioConfigurationImp.h"

namespace tavik::vorlan {

namespace {

imp::AudioConfigurationImp* Audio(VorlanEnv* env) {
  return &env->SummonImpAs<imp::AudioConfigurationImp>();
}

}  // namespace

IServiceEnabledSource* AudioOutputEnabledSource::Create(VorlanEnv* env) {
  return new AudioOutputEnabledSource(Audio(env));
}

void AudioOutputEnabledSource::AddListener(core::IVoidDelegate1<bool>* listener) {
  audio_->AddAudioInListener(listener);
}

void AudioOutputEnabledSource::RemoveListener(void* target) {
  audio_->RemoveAudioInListener(target);
}

bool AudioOutputEnabledSource::IsEnabled() const {
  return audio_->IsLineInEnabled();
}

IServiceEnabledSource* AudioInputEnabledSource::Create(VorlanEnv* env) {
  return new AudioInputEnabledSource(Audio(env));
}

void AudioInputEnabledSource::AddListener(core::IVoidDelegate1<bool>* listener) {
  audio_->AddAudioOutListener(listener);
}

void AudioInputEnabledSource::RemoveListener(void* target) {
  audio_->RemoveAudioOutListener(target);
}

bool AudioInputEnabledSource::IsEnabled() const {
  return audio_->IsLineOutEnabled();
}

IServiceResourceCostSource* AudioOutputCostSource::Create(VorlanEnv* env) {
  return new AudioOutputCostSource(Audio(env));
}

ResourceCollection AudioOutputCostSource::GetResourceCost() const {
  return audio_->GetLineInResources();
}

IServiceResourceCostSource* AudioInputCostSource::Create(VorlanEnv* env) {
  return new AudioInputCostSource(Audio(env));
}

ResourceCollection AudioInputCostSource::GetResourceCost() const {
  return audio_->GetLineOutResources();
}

}  // namespace tavik::vorlan
