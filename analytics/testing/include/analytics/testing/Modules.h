#pragma once

#include <string>

#include "analytics/Interface.h"
#include "analytics/PluginManager.h"
#include "analytics/ReferenceCounting.h"

namespace analytics::testing {

// A module of the plug-in repository with the test's one reference; empty
// when the repository has no such plug-in.
inline AutoRef<IPlugin> CreateModule(const std::string& id) {
  PluginManager manager;
  AutoRef<IFactory> factory(manager.GetFactory(id));
  AutoRef<IPlugin> module;
  if (factory.IsEmpty()) {
    return module;
  }
  Interface* object = nullptr;
  if (factory->CreateObject(&object, id) == A_OK && object != nullptr) {
    void* plugin = nullptr;
    if (object->QueryInterface(IPlugin::Guid(), &plugin) == A_OK) {
      module = static_cast<IPlugin*>(plugin);
    }
    object->Release();
  }
  return module;
}

// The module's interface I with a reference of its own; empty when it has none.
template <typename I>
AutoRef<I> As(Interface* module) {
  AutoRef<I> result;
  void* object = nullptr;
  if (module != nullptr && module->QueryInterface(I::Guid(), &object) == A_OK) {
    result = static_cast<I*>(object);
  }
  return result;
}

}  // namespace analytics::testing
