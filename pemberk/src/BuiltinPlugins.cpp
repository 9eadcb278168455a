// The plug-in types built into the framework, registered while the library
// loads so that a description names them without a module.
#include "tavik/pemberk/FileSink.h"
#include "tavik/pemberk/FileSource.h"
#include "tavik/pemberk/IdentityPlugin.h"
#include "tavik/pemberk/OverwriteFileSink.h"
#include "tavik/pemberk/PemberkModule.h"
#include "tavik/pemberk/PluginManager.h"
#include "tavik/pemberk/QueuePlugin.h"
#include "tavik/pemberk/StatsCollectorPlugin.h"

namespace tavik::pemberk {
namespace {

const PluginManager::PluginAutoRegister kFileSink("FileSink", &MakePlugin<FileSink>);
const PluginManager::PluginAutoRegister kOverwriteFileSink("OverwriteFileSink",
                                                           &MakePlugin<OverwriteFileSink>);
const PluginManager::PluginAutoRegister kFileSource("FileSource", &MakePlugin<FileSource>);
const PluginManager::PluginAutoRegister kIdentity("IdentityPlugin", &MakePlugin<IdentityPlugin>);
const PluginManager::PluginAutoRegister kQueue("QueuePlugin", &MakePlugin<QueuePlugin>);
const PluginManager::PluginAutoRegister kStatsCollector("StatsCollectorPlugin",
                                                        &MakePlugin<StatsCollectorPlugin>);

}  // namespace
}  // namespace tavik::pemberk
