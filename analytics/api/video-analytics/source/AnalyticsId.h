#pragma once

#include <string>

namespace vantrelapi {

// Maps between a behaviour's two ids: the plug-in id (a manifest's id, used
// inside the analytics framework) and the maker id (the manifest's alias, used
// by clients). The mapping is read from the installed plug-ins' manifests at
// every call. Thread-safe.
class AnalyticsId {
 public:
  // The scene analyzer engine's plug-in id.
  static std::string SceneAnalyzerId();

  // The plug-in id for a maker id, or for a plug-in id that is installed; ""
  // when nothing installed matches (and for ""). A plug-in whose own id
  // matches wins, then a rule plug-in whose alias matches, then any other
  // plug-in with that alias, each in repository order: an engine that shares
  // a rule's alias never takes the rule's place.
  static std::string AnalyticsIdFromVantrelId(const std::string& id);

  // The maker id (manifest alias) of an installed plug-in, named by its
  // plug-in id or by a maker id as above; "" when nothing installed matches.
  static std::string VantrelIdFromAnalyticsId(const std::string& id);
};

}  // namespace vantrelapi
