// The metadata module's entry: its definition record and the factory of the
// ONVIF metadata source.
#include "OnvifMetadataSrc.h"
#include "tavik/pemberk/PemberkModule.h"

PEMBERK_MODULE_DEFINITION();
PEMBERK_PLUGIN_FACTORY(OnvifMetadataSrc, tavik::pemberk::OnvifMetadataSrc);
