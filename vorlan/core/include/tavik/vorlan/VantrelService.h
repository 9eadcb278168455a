#pragma once

#include <memory>
#include <string>

#include "tavik/vorlan/ResourceCollection.h"

namespace tavik::vorlan {

class IServiceEnabledSource;
class IServiceResourceCostSource;

// One control service offered to the video management system. A value: copies
// share one immutable description, destroyed with its last copy together with
// its two sources.
class VantrelService {
 public:
  // Takes ownership of both sources (either may be null).
  VantrelService(const std::string& id, const std::string& url, const std::string& name,
                 const std::string& scpd_url, const std::string& event_url,
                 const std::string& ns, IServiceEnabledSource* enabled_source,
                 IServiceResourceCostSource* cost_source);

  const std::string& GetId() const;
  const std::string& GetName() const;
  const std::string& GetUrl() const;
  const std::string& GetEventUrl() const;
  const std::string& GetScpdUrl() const;
  const std::string& GetNamespace() const;
  // True without enabled source.
  bool IsEnabled() const;
  // All zero without cost source.
  ResourceCollection GetCost() const;
  IServiceEnabledSource* GetEnabledSource() const;

 private:
  struct Description;
  std::shared_ptr<const Description> description_;
};

}  // namespace tavik::vorlan
