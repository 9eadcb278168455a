#pragma once

// A simulated sysfs GPIO tree under a platform root (see DeviceLayer.h):
// "sys/class/gpio/export" and "unexport" as regular files and, per line,
// "gpioN/direction" and "edge" as regular files and "value" either as a
// regular file (plain lines) or as a FIFO (lines that interrupt: each '0' or
// '1' written is one edge at that level).

#include <string>

namespace tavik::platform {

// Creates root/sys/class/gpio with its export and unexport files. Throws
// std::runtime_error on failure.
void CreateGpioTree(const std::string& root);

// Adds line gpio with its attribute files; value is a FIFO when interrupt.
// Returns the line's directory (with a trailing slash).
std::string AddGpioLine(const std::string& root, unsigned gpio, bool interrupt);

// Writes one level change into an interrupt line's FIFO (without blocking
// when nobody reads it). False when the line has no reader.
bool WriteGpioEdge(const std::string& root, unsigned gpio, bool level);

// Moves an interrupt line to the level as the kernel reports it: the line
// rests at rest_level until first moved, and an edge is written only for a
// change the line's "edge" attribute asks for ("rising", "falling", "both").
// Thread-safe. False when an edge was due but the line has no reader.
bool MoveGpioLine(const std::string& root, unsigned gpio, bool level, bool rest_level = true);

}  // namespace tavik::platform
