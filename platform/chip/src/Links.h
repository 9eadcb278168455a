#pragma once

#include <memory>

#include "Chip.h"

namespace tavik::platform::chip {

// Link ids the simulator knows, by what they do.
inline constexpr uint32_t kCaptureLink = 0x2000003a;
inline constexpr uint32_t kBlankingLink = 0x20000046;
inline constexpr uint32_t kScalerLink = 0x20000042;
inline constexpr uint32_t kOsdLink = 0x2000003d;
inline constexpr uint32_t kJpegLink = 0x2000003b;
inline constexpr uint32_t kEncoderLink = 0x10000025;
inline constexpr uint32_t kDecoderLink = 0x10000027;
inline constexpr uint32_t kVpssSystemLink = 0x2000004e;
inline constexpr uint32_t kVideoSystemLink = 0x1000004e;

// The link an id names, made from its create record; null for an id that
// names no link of the chip.
std::shared_ptr<Link> MakeLink(Chip& chip, uint32_t id, std::vector<uint8_t> record);

// Host input links: takes their full buffers into the list (false, with the
// count 0, for any other link).
bool TakeFull(Link& link, Bitstream_BufList* list);
bool TakeFull(Link& link, VIDFrame_BufList* list);
// Gives a lent buffer back to the link; false when this link did not lend it
// (its link was deleted, and this one has the same id).
bool GiveBack(Link& link, const std::shared_ptr<HostBuffer>& buffer);

}  // namespace tavik::platform::chip
