#include "tavik/vorlan/VantrelService.h"

#include "tavik/vorlan/ServiceSources.h"

namespace tavik::vorlan {

struct VantrelService::Description {
  std::string id;
  std::string url;
  std::string name;
  std::string scpd_url;
  std::string event_url;
  std::string ns;
  std::unique_ptr<IServiceEnabledSource> enabled_source;
  std::unique_ptr<IServiceResourceCostSource> cost_source;
};

VantrelService::VantrelService(const std::string& id, const std::string& url,
                               const std::string& name, const std::string& scpd_url,
                               const std::string& event_url, const std::string& ns,
                               IServiceEnabledSource* enabled_source,
                               IServiceResourceCostSource* cost_source) {
  std::unique_ptr<IServiceEnabledSource> enabled(enabled_source);
  std::unique_ptr<IServiceResourceCostSource> cost(cost_source);
  auto description = std::make_shared<Description>();
  description->id = id;
  description->url = url;
  description->name = name;
  description->scpd_url = scpd_url;
  description->event_url = event_url;
  description->ns = ns;
  description->enabled_source = std::move(enabled);
  description->cost_source = std::move(cost);
  description_ = std::move(description);
}

const std::string& VantrelService::GetId() const { return description_->id; }
const std::string& VantrelService::GetName() const { return description_->name; }
const std::string& VantrelService::GetUrl() const { return description_->url; }
const std::string& VantrelService::GetEventUrl() const { return description_->event_url; }
const std::string& VantrelService::GetScpdUrl() const { return description_->scpd_url; }
const std::string& VantrelService::GetNamespace() const { return description_->ns; }

bool VantrelService::IsEnabled() const {
  return !description_->enabled_source || description_->enabled_source->IsEnabled();
}

ResourceCollection VantrelService::GetCost() const {
  if (!description_->cost_source)
    return ResourceCollection();
  return description_->cost_source->GetResourceCost();
}

IServiceEnabledSource* VantrelService::GetEnabledSource() const {
  return description_->enabled_source.get();
}

}  // namespace tavik::vorlan
