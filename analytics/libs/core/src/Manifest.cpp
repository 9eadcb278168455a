#include "analytics/Manifest.h"

namespace analytics {

Manifest::Manifest() = default;

Manifest::Manifest(const std::string& id, const std::string& name, const std::string& description,
                   const std::string& mediaType, bool fixedCameraPosition,
                   size_t resourceRequirement, const std::string& alias,
                   bool supportsAdvancedMode)
    : m_id(id),
      m_name(name),
      m_description(description),
      m_mediaType(mediaType),
      m_fixedCameraPosition(fixedCameraPosition),
      m_resourceRequirement(static_cast<std::uint32_t>(resourceRequirement)),
      m_alias(alias),
      m_supportsAdvancedMode(supportsAdvancedMode) {}

Manifest::~Manifest() = default;

}  // namespace analytics
