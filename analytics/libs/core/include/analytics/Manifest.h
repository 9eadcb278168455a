#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace analytics {

// Describes one analytics plug-in. Copyable value (deep copy).
class Manifest {
 public:
  Manifest();
  Manifest(const std::string& id, const std::string& name, const std::string& description,
           const std::string& mediaType, bool fixedCameraPosition, size_t resourceRequirement,
           const std::string& alias, bool supportsAdvancedMode);
  virtual ~Manifest();
  Manifest(const Manifest&) = default;
  Manifest& operator=(const Manifest&) = default;

  std::string Id() const { return m_id; }
  std::string Name() const { return m_name; }
  std::string Description() const { return m_description; }
  std::string MediaType() const { return m_mediaType; }
  std::string Alias() const { return m_alias; }
  std::vector<std::string> Dependencies() const { return m_dependencies; }
  bool FixedCameraPosition() const { return m_fixedCameraPosition; }
  std::uint32_t ResourceRequirement() const { return m_resourceRequirement; }
  bool SupportsAdvancedMode() const { return m_supportsAdvancedMode; }

  void SetDependencies(const std::vector<std::string>& dependencies) {
    m_dependencies = dependencies;
  }
  // True when the manifest has an id.
  bool Valid() const { return !m_id.empty(); }

 private:
  std::string m_id;
  std::string m_name;
  std::string m_description;
  std::string m_mediaType;
  bool m_fixedCameraPosition = true;
  std::uint32_t m_resourceRequirement = 0;
  std::vector<std::string> m_dependencies;
  std::string m_alias;
  bool m_supportsAdvancedMode = false;
};

using ManifestArray = std::vector<Manifest>;

}  // namespace analytics
