#pragma once

#include <vector>

#include "tavik/vorlan/StreamDescription.h"

namespace tavik::vorlan {

// The first description in [first, end) whose encoding name is exactly
// "MPEG4": the fallback stream of a request that no stream matches. Throws
// ClientFaultException "Unable to find suitable MPEG4 stream" when there is
// none.
std::vector<StreamDescription>::const_iterator FindMpeg4Stream(
    std::vector<StreamDescription>::const_iterator first,
    std::vector<StreamDescription>::const_iterator end);

}  // namespace tavik::vorlan
