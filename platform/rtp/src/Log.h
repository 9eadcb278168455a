#pragma once

#include <syslog.h>

#include "vmark/rtp/Log.h"

namespace vmark::rtp {

// Writes one line through the installed log function and the caller's cookie;
// a null cookie or no function writes nothing.
void Log(void* cookie, int priority, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace vmark::rtp
