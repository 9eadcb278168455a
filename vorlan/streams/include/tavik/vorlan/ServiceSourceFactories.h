#pragma once

#include <map>
#include <string>

#include "tavik/vorlan/ServiceSources.h"

namespace tavik::vorlan {

class VorlanEnv;

// Makes the enabled source of a service by its exact name; names without a
// source of their own get NullServiceEnabledSource.
class ServiceEnabledSourceFactory : public IServiceEnabledSourceFactory {
 public:
  using CreateFunction = IServiceEnabledSource* (*)(VorlanEnv* env);

  explicit ServiceEnabledSourceFactory(VorlanEnv* env);
  IServiceEnabledSource* CreateSource(const std::string& name) const override;

 private:
  VorlanEnv* env_;
  std::map<std::string, CreateFunction> creators_;
};

// Makes the cost source of a service by its exact name; names without a
// source of their own get NullCostSource.
class ResourceCostFactory : public IResourceCostFactory {
 public:
  using CreateFunction = IServiceResourceCostSource* (*)(VorlanEnv* env);

  explicit ResourceCostFactory(VorlanEnv* env);
  IServiceResourceCostSource* CreateResourceCostSource(const std::string& name) const override;

 private:
  VorlanEnv* env_;
  std::map<std::string, CreateFunction> creators_;
};

}  // namespace tavik::vorlan
