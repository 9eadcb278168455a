// A module built against another framework version, with one factory.

#include "tavik/pemberk/BasicSinkPlugin.h"
#include "tavik/pemberk/PemberkModule.h"

namespace {

class Drop : public tavik::pemberk::BasicSinkPlugin {
 public:
  explicit Drop(const tavik::pemberk::IPluginConfiguration& config) : BasicSinkPlugin(config) {}
  void OnBuffer(const tavik::pemberk::Sink*, tavik::pemberk::Buffer* buffer) override {
    delete buffer;
  }
};

}  // namespace

extern "C" {
extern __attribute__((visibility("default")))
const tavik::pemberk::PemberkModuleDefinition gPemberkModuleDefinition;
const tavik::pemberk::PemberkModuleDefinition gPemberkModuleDefinition = {
    MODULE_MAJOR, MODULE_MINOR, MODULE_PATCH};
}

PEMBERK_PLUGIN_FACTORY(Drop, Drop);
