#pragma once

// What tests see of the simulated chip behind chip/link_api.h: the calls it
// took (create, start, stop, delete, control with their record bytes), the
// co-processor handshakes, shared-memory allocations and lent buffers still
// out, what each output produced and dropped, and the scene's ground truth.
// Also the few knobs the real chip has no call for: the chip clock's start
// value, the host input links' pool size, the unpaced replay mode.
//
// Thread-safe.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavik::platform::chip {

struct ChipCall {
  enum class Kind { kCreate, kStart, kStop, kDelete, kControl, kSystemInit, kSystemDeInit };
  Kind kind;
  uint32_t link = 0;
  uint32_t command = 0;       // controls only
  std::vector<uint8_t> bytes;  // create or control record (empty for none)
};

struct ObjectBox {
  int id;
  int x0, y0, x1, y1;  // sensor pixels, x1 and y1 exclusive
  uint8_t y, cb, cr;   // colour
};

struct OutputCount {
  uint64_t delivered = 0;  // buffers that reached a host input link
  uint64_t dropped = 0;    // frames dropped on the way (encoder behind, no buffer)
};

class ChipInspection {
 public:
  // Every call since the last ClearCalls, in order.
  static std::vector<ChipCall> Calls();
  static void ClearCalls();
  // The create record a link was created with (while it exists).
  static std::optional<std::vector<uint8_t>> CreateRecord(uint32_t link);
  // Handshake characters in order: "<core>><c>" for a character the host
  // sent to a core ("m3vpss>T"), "<core><<c>" for one the host took from it
  // ("m3vpss<t").
  static std::vector<std::string> Handshakes();
  // Firmware images started, "<processor name>=<path>".
  static std::vector<std::string> FirmwareLoads();
  // Priority calls, as text ("dmm ISS 0", "l3 ISS 3 3 100 1000").
  static std::vector<std::string> PriorityCalls();
  static std::string SysLinkParams();

  static std::size_t OutstandingAllocations();
  // Buffers of host input links lent out (taken with getFull and not given
  // back), also of links deleted since.
  static std::size_t OutstandingBuffers();
  // Links that exist.
  static std::vector<uint32_t> Links();

  // Per link and channel: for a host input link the buffers that reached it
  // (for the capture link, channel 0, the frames captured), and for any link
  // the frames it dropped (an encoder behind, a host input link out of
  // buffers, the capture thread late).
  static OutputCount Count(uint32_t host_link, uint32_t channel);
  // Number of buffers given back twice or after their link went.
  static uint64_t BadReturns();

  // The chip clock in milliseconds now (0 when the chip was created; it runs
  // on across System_init), and a value it restarts from at the next
  // System_init.
  static uint32_t ChipTimeMs();
  static void SetClockStart(uint32_t ms);
  // Buffers in each host input link's pool for links created from now on
  // (default 8).
  static void SetPoolSize(unsigned int buffers);
  // The moving objects at a chip time (ground truth, sensor pixels).
  static std::vector<ObjectBox> Objects(uint32_t chip_ms);
  // Unpaced replay: capture runs as fast as the chain takes frames, and the
  // encoders hand out pictures encoded once at the start instead of encoding
  // each frame. For benchmarks of what consumes the chain. Takes effect at
  // the next start of the capture link.
  static void SetUnpaced(bool unpaced);
};

}  // namespace tavik::platform::chip
