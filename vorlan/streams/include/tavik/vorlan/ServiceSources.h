#pragma once

#include <string>

#include "tavik/core/Delegate.h"
#include "tavik/vorlan/ResourceCollection.h"

namespace tavik::vorlan {

// Whether a service is available right now, with reports of changes.
class IServiceEnabledSource {
 public:
  virtual ~IServiceEnabledSource() = default;
  // Registers a listener called with the new enabled value; takes ownership.
  virtual void AddListener(core::IVoidDelegate1<bool>* listener) = 0;
  // Removes and destroys every listener bound to `target`.
  virtual void RemoveListener(void* target) = 0;
  virtual bool IsEnabled() const = 0;
};

class IServiceEnabledSourceFactory {
 public:
  virtual ~IServiceEnabledSourceFactory() = default;
  // A new source for the service name; owned by the caller.
  virtual IServiceEnabledSource* CreateSource(const std::string& name) const = 0;
};

// What enabling a service would take from the platform.
class IServiceResourceCostSource {
 public:
  virtual ~IServiceResourceCostSource() = default;
  virtual ResourceCollection GetResourceCost() const = 0;
};

class IResourceCostFactory {
 public:
  virtual ~IResourceCostFactory() = default;
  // A new cost source for the service name; owned by the caller.
  virtual IServiceResourceCostSource* CreateResourceCostSource(const std::string& name) const = 0;
};

// Always enabled; a listener given to it is destroyed at once, never called.
class NullServiceEnabledSource : public IServiceEnabledSource {
 public:
  void AddListener(core::IVoidDelegate1<bool>* listener) override { delete listener; }
  void RemoveListener(void* /*target*/) override {}
  bool IsEnabled() const override { return true; }
};

// Costs nothing.
class NullCostSource : public IServiceResourceCostSource {
 public:
  ResourceCollection GetResourceCost() const override { return ResourceCollection(); }
};

}  // namespace tavik::vorlan
