#pragma once

#include <string>

#include "analytics/Manifest.h"

namespace analytics {

// Reads Manifest.xml. A parse that succeeds replaces the whole manifest; one
// that fails leaves it unchanged. Both return the manifest's validity.
class ManifestParser {
 public:
  static bool FromFile(Manifest& manifest, const std::string& path);
  static bool FromXML(Manifest& manifest, const std::string& xml);

 private:
  ManifestParser() = default;
  ~ManifestParser() = default;
};

}  // namespace analytics
