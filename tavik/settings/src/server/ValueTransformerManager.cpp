#include "tavik/settings/server/ValueTransformerManager.h"

#include "tavik/core/StringUtil.h"
#include "tavik/settings/server/XmlEscapeValueTransformer.h"

namespace tavik::settings::server {

void XmlEscapeValueTransformer::OnTransformValue(std::string& value) const {
  core::StringUtil::EscapeForXml(value);
}

ValueTransformerManager::ValueTransformerManager() {
  transformers_.emplace("xml", std::make_unique<XmlEscapeValueTransformer>());
}

ValueTransformerManager::~ValueTransformerManager() = default;

const IValueTransformer* ValueTransformerManager::GetValueTransformer(
    const std::string& name) const {
  auto it = transformers_.find(name);
  return it == transformers_.end() ? nullptr : it->second.get();
}

}  // namespace tavik::settings::server
