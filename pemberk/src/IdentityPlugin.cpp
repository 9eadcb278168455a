#include "tavik/pemberk/IdentityPlugin.h"

#include "tavik/pemberk/DefaultPluginConfiguration.h"

namespace tavik::pemberk {

IdentityPlugin::IdentityPlugin()
    : BasicFilterPlugin(DefaultPluginConfiguration("", "IdentityPlugin", "IdentityPlugin")) {}

IdentityPlugin::IdentityPlugin(const IPluginConfiguration& config) : BasicFilterPlugin(config) {}

IdentityPlugin::~IdentityPlugin() = default;

void IdentityPlugin::OnBuffer(const Sink* /*sink*/, Buffer* buffer) {
  GetSource()->PushBuffer(buffer);
}

}  // namespace tavik::pemberk
