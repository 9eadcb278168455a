// The streaming module's entry: its definition record and the factories of
// its sink plug-ins, of the recording's playback source and of the RTSP
// client source.
#include "RtspPlaybackSrc.h"
#include "RtspSink.h"
#include "RtspSrc.h"
#include "tavik/pemberk/PemberkModule.h"

PEMBERK_MODULE_DEFINITION();
PEMBERK_PLUGIN_FACTORY(VideoRtspSink, tavik::pemberk::VideoRtspSink);
PEMBERK_PLUGIN_FACTORY(AudioRtspSink, tavik::pemberk::AudioRtspSink);
PEMBERK_PLUGIN_FACTORY(MetadataRtspSink, tavik::pemberk::MetadataRtspSink);
PEMBERK_PLUGIN_FACTORY(RtspPlaybackSrc, tavik::pemberk::RtspPlaybackSrc);
PEMBERK_PLUGIN_FACTORY(RtspSrc, tavik::pemberk::RtspSrc);
