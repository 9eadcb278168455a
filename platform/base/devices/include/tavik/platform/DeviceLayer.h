#pragma once

// The device layer: how programs reach the board's device nodes, so that the
// same code runs against the real nodes on the camera and against simulated
// ones on a PC.
//
// When the environment variable TAVIK_PLATFORM_ROOT names a directory, every
// path under "/sys/" and "/dev/" resolves under it ("/dev/vantrel_vuar" is
// "$TAVIK_PLATFORM_ROOT/dev/vantrel_vuar"); otherwise paths stay as they are.
//
// A node that is a Unix socket (SOCK_SEQPACKET) is a simulated device.
// DeviceOpen connects to it (the control connection), creates a socket pair
// for the data and hands one end to the simulator with the first message
// ("OPEN" and the open flags as u32, the descriptor attached); the caller gets
// the other end, on which it reads, writes and waits as on the real node.
// DeviceIoctl sends each request over the control connection as one message
// (u32 request number, then the argument record of the size the number
// encodes) and takes one answer (i32 result, i32 errno, then the record,
// copied back for requests that read). SPI_IOC_MESSAGE(n) on a simulated
// spidev node sends per transfer its length (u32), speed (u32), word size
// (u8) and the bytes out, and takes back the result, errno and the bytes
// clocked in, transfer after transfer. Every other node is opened, ioctl'ed
// and closed as it is.
//
// The camera's snapshot device numbers its requests with the size of a
// pointer, not of their records; for those numbers the records' own sizes
// travel (seek 8 bytes, get format and get frame 88).
//
// DeviceMmap on a simulated node maps the simulator's memory: the first call
// asks for it over the control connection (request number kMapMemoryRequest
// without record; the answer carries the memory file's descriptor) and the
// offset is a position in that file, the device's physical address.
//
// Thread-safe: requests on one descriptor are serialised.

#include <string>

namespace tavik::platform {

// The platform root, or "" when none is set.
std::string PlatformRoot();

// The path under the platform root for "/sys/" and "/dev/" paths, else path.
std::string DevicePath(const std::string& path);

// As open(2) on DevicePath(path); -1 with errno on failure.
int DeviceOpen(const std::string& path, int flags);

// As ioctl(2) with a pointer argument; -1 with errno on failure.
int DeviceIoctl(int fd, unsigned long request, void* argument);

// The request number with which a simulated device's memory is asked for.
constexpr unsigned kMapMemoryRequest = 0x504D4D41;  // "AMMP"

// As mmap(2) of the device at `offset`; MAP_FAILED with errno on failure.
void* DeviceMmap(int fd, unsigned long offset, unsigned long length, int protection, int flags);

// As close(2); closes the control connection of a simulated device too.
int DeviceClose(int fd);

// Whether the descriptor came from DeviceOpen on a simulated node.
bool IsSimulatedDevice(int fd);

}  // namespace tavik::platform
