#pragma once

// The operation frame is public for the device operations of other modules
// (the certificate store's 802.1X operations).
#include "tavik/vorlan/onvif/DeviceOperation.h"
