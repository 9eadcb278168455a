#pragma once

// What a plug-in module exports: its definition record, naming the framework
// version it was built against, and one factory per plug-in type under the
// plain symbol PemberkCreatePlugin__<Type>. A module's source says, at
// namespace scope:
//
//   PEMBERK_MODULE_DEFINITION();
//   PEMBERK_PLUGIN_FACTORY(MySink, my::MySink);
//
// The class is constructed from (PemberkEnv*, const IPluginConfiguration&)
// when it has such a constructor, else from the configuration alone.

#include <cstdint>
#include <type_traits>

#include "tavik/pemberk/IPluginConfiguration.h"
#include "tavik/pemberk/PemberkEnv.h"
#include "tavik/pemberk/PipelinePlugin.h"

namespace tavik::pemberk {

// Three unsigned 16-bit numbers in the processor's byte order.
struct PemberkModuleDefinition {
  std::uint16_t major;
  std::uint16_t minor;
  std::uint16_t patch;
};
static_assert(sizeof(PemberkModuleDefinition) == 6);

template <typename T>
PipelinePlugin* MakePlugin(PemberkEnv* env, const IPluginConfiguration& config) {
  if constexpr (std::is_constructible_v<T, PemberkEnv*, const IPluginConfiguration&>) {
    return new T(env, config);
  } else {
    return new T(config);
  }
}

}  // namespace tavik::pemberk

#define PEMBERK_MODULE_DEFINITION()                                               \
  extern "C" {                                                                    \
  extern __attribute__((visibility("default")))                                   \
  const ::tavik::pemberk::PemberkModuleDefinition gPemberkModuleDefinition;       \
  const ::tavik::pemberk::PemberkModuleDefinition gPemberkModuleDefinition = {    \
      ::tavik::pemberk::PemberkEnv::kMajor, ::tavik::pemberk::PemberkEnv::kMinor, \
      ::tavik::pemberk::PemberkEnv::kPatch};                                      \
  }                                                                               \
  static_assert(true, "")

#define PEMBERK_PLUGIN_FACTORY(Type, Class)                                               \
  extern "C" __attribute__((visibility("default"))) ::tavik::pemberk::PipelinePlugin*     \
      PemberkCreatePlugin__##Type(::tavik::pemberk::PemberkEnv* env,                      \
                                  const ::tavik::pemberk::IPluginConfiguration& config) { \
    return ::tavik::pemberk::MakePlugin<Class>(env, config);                              \
  }                                                                                       \
  static_assert(true, "")
