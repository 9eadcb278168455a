// The streaming module's entry: its definition record and the factories of
// its sink plug-ins.
#include "RtspSink.h"
#include "tavik/pemberk/PemberkModule.h"

PEMBERK_MODULE_DEFINITION();
PEMBERK_PLUGIN_FACTORY(VideoRtspSink, tavik::pemberk::VideoRtspSink);
PEMBERK_PLUGIN_FACTORY(AudioRtspSink, tavik::pemberk::AudioRtspSink);
PEMBERK_PLUGIN_FACTORY(MetadataRtspSink, tavik::pemberk::MetadataRtspSink);
