#include "regionrules/Parameters.h"

#include <memory>
#include <mutex>

#include "analytics/Document.h"
#include "analytics/PluginManager.h"

namespace regionrules {
namespace {

int Read(analytics::Document& doc, analytics::DocumentNode* root, const char* name, int current,
         int low, int high, int fallback) {
  const int value = doc.GetSingleValue(std::string("./") + name, current, root);
  return value < low || value > high ? fallback : value;
}

}  // namespace

Parameters Parameters::Load(const std::string& path) {
  Parameters parameters;
  analytics::Document doc;
  if (!doc.ParseFile(path)) {
    return parameters;
  }
  std::unique_ptr<analytics::DocumentNode> root(doc.SelectRootNode());
  parameters.m_tolerantDistantInPercent =
      Read(doc, root.get(), "tolerantDistantInPercent", parameters.m_tolerantDistantInPercent, 1,
           25, kDefaultTolerantDistant);
  parameters.m_tolerantTimeInMilliseconds =
      Read(doc, root.get(), "tolerantTimeInMilliseconds", parameters.m_tolerantTimeInMilliseconds,
           1000, 300000, kDefaultTolerantTime);
  parameters.m_ttlInMilliseconds = Read(doc, root.get(), "maxTtlInMilliseconds",
                                        parameters.m_ttlInMilliseconds, 1000, 900000, kDefaultTtl);
  return parameters;
}

const Parameters& Parameters::Instance(const std::string& pluginId) {
  static std::once_flag once;
  static Parameters instance;
  std::call_once(once, [&pluginId] {
    analytics::PluginManager manager;
    instance = Load(manager.PluginHome(pluginId) + "/Parameters.xml");
  });
  return instance;
}

}  // namespace regionrules
