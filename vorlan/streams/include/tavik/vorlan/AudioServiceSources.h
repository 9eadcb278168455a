#pragma once

#include "tavik/vorlan/ServiceSources.h"

namespace tavik::vorlan {

class VorlanEnv;
namespace imp {
class AudioConfigurationImp;
}  // namespace imp

// The sources of the two audio services. The service that sends the
// camera's audio out ("AudioOutput") follows the line-in, the one that takes
// a client's audio in ("AudioInputRtsp") the line-out. Each forwards to the
// audio configuration, which holds the listeners and must outlive the
// source; its thread rules apply.

class AudioOutputEnabledSource : public IServiceEnabledSource {
 public:
  explicit AudioOutputEnabledSource(imp::AudioConfigurationImp* audio) : audio_(audio) {}
  // Over the environment's audio configuration; throws as summoning it does.
  static IServiceEnabledSource* Create(VorlanEnv* env);

  void AddListener(core::IVoidDelegate1<bool>* listener) override;
  void RemoveListener(void* target) override;
  bool IsEnabled() const override;

 private:
  imp::AudioConfigurationImp* audio_;  // not owned
};

class AudioInputEnabledSource : public IServiceEnabledSource {
 public:
  explicit AudioInputEnabledSource(imp::AudioConfigurationImp* audio) : audio_(audio) {}
  static IServiceEnabledSource* Create(VorlanEnv* env);

  void AddListener(core::IVoidDelegate1<bool>* listener) override;
  void RemoveListener(void* target) override;
  bool IsEnabled() const override;

 private:
  imp::AudioConfigurationImp* audio_;  // not owned
};

class AudioOutputCostSource : public IServiceResourceCostSource {
 public:
  explicit AudioOutputCostSource(imp::AudioConfigurationImp* audio) : audio_(audio) {}
  static IServiceResourceCostSource* Create(VorlanEnv* env);

  ResourceCollection GetResourceCost() const override;

 private:
  imp::AudioConfigurationImp* audio_;  // not owned
};

class AudioInputCostSource : public IServiceResourceCostSource {
 public:
  explicit AudioInputCostSource(imp::AudioConfigurationImp* audio) : audio_(audio) {}
  static IServiceResourceCostSource* Create(VorlanEnv* env);

  ResourceCollection GetResourceCost() const override;

 private:
  imp::AudioConfigurationImp* audio_;  // not owned
};

}  // namespace tavik::vorlan
