// The local-storage module's entry: its definition record and the factories
// of its recording sinks.
#include "AudioLocalStorageSink.h"
#include "VideoLocalStorageSink.h"
#include "tavik/pemberk/PemberkModule.h"

PEMBERK_MODULE_DEFINITION();
PEMBERK_PLUGIN_FACTORY(VideoLocalStorageSink, tavik::pemberk::VideoLocalStorageSink);
PEMBERK_PLUGIN_FACTORY(AudioLocalStorageSink, tavik::pemberk::AudioLocalStorageSink);
PEMBERK_PLUGIN_FACTORY(MetadataLocalStorageSink, tavik::pemberk::MetadataLocalStorageSink);
