#pragma once

#include "analytics/Types.h"

namespace analytics {

// Turns one frame of width x height (both even) into semi-planar 4:2:0
// ("S420") in `dst`, which holds width x height x 3 / 2 bytes. The result is
// not used.
typedef int (*YCC420SP_Converter)(char* src, char* dst, int width, int height);

// The converter for frames of `sourceType`: null with `supported` true for
// "S420" (used as read), null with `supported` false for a format that
// cannot be played.
YCC420SP_Converter GetYUVConverter(MediaType sourceType, bool& supported);

int ConvertDYCC444_YCC420SP(char* src, char* dst, int width, int height);

}  // namespace analytics
