#pragma once

// The factory of a plug-in library that offers one module: what every
// engine, rule, sink and source library exports through CreateFactory.

#include <cstdio>
#include <string>

#include "analytics/Interface.h"
#include "analytics/Manifest.h"
#include "analytics/ReferenceCounting.h"
#include "analytics/Types.h"

namespace analytics {

// Traits gives:
//   using Object = ...;                      // the plug-in class, built with new
//   static const Manifest& TheManifest();
//   static bool Supports(const std::string& id);  // ids CreateObject accepts
//                                            // besides the empty one
// and either
//   static constexpr const char* kName;      // the name in the construction traces
// or
//   static void TraceLine(const char* prefix);  // writes a construction trace
// and, where the module has a default configuration,
//   static RESULT DefaultConfiguration(std::string& text);
// (without it GetDefaultConfiguration answers F_NOT_IMPLEMENTED; with it, an
// id the module does not support gets F_INVALID_ARGS).
// Thread-safe (the factory has no state).
template <typename Traits>
class ModuleFactory : public ReferenceCountingImpl<MultiThreadModel>, public IFactory {
  SCENA_BEGIN_INTERFACE_MAP(ModuleFactory)
  SCENA_INTERFACE_ENTRY(IFactory)
  SCENA_END_INTERFACE_MAP()

 public:
  ModuleFactory() { Trace("Factory::Factory() - IFactory implementation by "); }

  RESULT SupportedModules(ManifestArray& modules) override {
    modules.push_back(Traits::TheManifest());
    return A_OK;
  }

  RESULT GetDefaultConfiguration(std::string& config, const std::string& moduleId) override {
    if constexpr (requires(std::string& text) { Traits::DefaultConfiguration(text); }) {
      if (!Traits::Supports(moduleId)) {
        return F_INVALID_ARGS;
      }
      return Traits::DefaultConfiguration(config);
    } else {
      (void)config;
      (void)moduleId;
      return F_NOT_IMPLEMENTED;
    }
  }

  // For an empty id or one the module supports; F_MEMORY when building the
  // plug-in throws.
  RESULT CreateObject(Interface** object, const std::string& id) override {
    if (object == nullptr || (!id.empty() && !Traits::Supports(id))) {
      return F_INVALID_ARGS;
    }
    try {
      AutoRef<typename Traits::Object> plugin(new typename Traits::Object());
      void* result = nullptr;
      const RESULT code = plugin->QueryInterface(Interface::Guid(), &result);
      if (code == A_OK) {
        *object = static_cast<Interface*>(result);
      }
      return code;
    } catch (...) {
      return F_MEMORY;
    }
  }

 protected:
  ~ModuleFactory() override { Trace("Factory::~Factory() - IFactory implementation by "); }

 private:
  static void Trace(const char* prefix) {
    if constexpr (requires { Traits::TraceLine(prefix); }) {
      Traits::TraceLine(prefix);
    } else {
      std::printf("%s%s\n", prefix, Traits::kName);
    }
  }
};

}  // namespace analytics
