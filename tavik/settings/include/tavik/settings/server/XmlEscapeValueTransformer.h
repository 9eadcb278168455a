#pragma once

#include "tavik/settings/server/IValueTransformer.h"

namespace tavik::settings::server {

// Escapes & < > " ' as XML entities in one pass (existing entities are
// escaped again).
class XmlEscapeValueTransformer : public IValueTransformer {
 public:
  void OnTransformValue(std::string& value) const override;
};

}  // namespace tavik::settings::server
