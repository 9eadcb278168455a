// The image source module's entry: its definition record, the stream and
// output names, and the factories of its plug-ins.
#include "AlsaSink.h"
#include "ImageExch.h"
#include "tavik/pemberk/PemberkModule.h"

PEMBERK_MODULE_DEFINITION();
PEMBERK_PLUGIN_FACTORY(ImageExch, tavik::pemberk::ImageExch);
PEMBERK_PLUGIN_FACTORY(AlsaSink, tavik::pemberk::AlsaSink);
