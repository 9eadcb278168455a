#pragma once

#include <map>
#include <memory>
#include <string>

#include "tavik/settings/server/IValueTransformer.h"

namespace tavik::settings::server {

// The value transformers known by name: "xml". Immutable; thread-safe.
class ValueTransformerManager {
 public:
  ValueTransformerManager();
  ~ValueTransformerManager();
  ValueTransformerManager(const ValueTransformerManager&) = delete;
  ValueTransformerManager& operator=(const ValueTransformerManager&) = delete;

  // Null when unknown; the manager keeps ownership.
  const IValueTransformer* GetValueTransformer(const std::string& name) const;

 private:
  std::map<std::string, std::unique_ptr<IValueTransformer>> transformers_;
};

}  // namespace tavik::settings::server
