#include "fpga_reg_rw.h"

#include <fcntl.h>
#include <linux/spi/spidev.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tavik/platform/DeviceLayer.h"

namespace {

constexpr char kDevice[] = "/dev/spidev1.0";
constexpr uint32_t kClockHz = 33333333;
constexpr uint32_t kFrame = 4096;
constexpr uint32_t kWriteHeader = 9;
constexpr uint32_t kReadHeader = 17;
// The frame less the header rounded up to the 4-byte atomic size.
constexpr uint32_t kWriteChunk = kFrame - 12;
constexpr uint32_t kReadChunk = kFrame - 20;
constexpr uint8_t kWriteCommand = 0x2C;
constexpr uint8_t kReadCommand = 0xEF;

int g_fd = -1;

bool Open() {
  if (g_fd >= 0) {
    return true;
  }
  g_fd = open_driver();
  return g_fd >= 0;
}

void PutLe(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

void PutBe(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  }
}

}  // namespace

int open_driver() {
  const int fd = tavik::platform::DeviceOpen(kDevice, O_RDWR);
  if (fd < 0) {
    std::fprintf(stderr, "%s: ERROR: couldn't open %s\n", "open_driver", kDevice);
    return -1;
  }
  return fd;
}

int fpga_write_ddr2(uint32_t address, const uint8_t* values, uint32_t size, uint32_t clock_hz) {
  if (!Open()) {
    return 1;
  }
  uint8_t buf[kFrame];
  while (size > 0) {
    const uint32_t n = std::min(kWriteChunk, size);
    uint8_t* p = buf;
    *p++ = kWriteCommand;
    PutLe(p, n - 1);
    p += 4;
    PutLe(p, address);
    p += 4;
    std::memcpy(p, values, n);
    p += n;
    address += n;
    values += n;
    size -= n;
    if (p != buf + kWriteHeader + n) {
      std::fprintf(stderr, "%s: pBuf != buf + hdrSize + thisPayload\n", "fpga_write_ddr2");
      return 1;
    }
    spi_ioc_transfer transfer{};
    transfer.tx_buf = reinterpret_cast<uintptr_t>(buf);
    transfer.len = kWriteHeader + n;
    transfer.speed_hz = clock_hz;
    transfer.bits_per_word = 8;
    if (tavik::platform::DeviceIoctl(g_fd, SPI_IOC_MESSAGE(1), &transfer) <= 0) {
      std::fprintf(stderr, "%s: failed ioctl.\n", "fpga_write_ddr2");
      return 1;
    }
  }
  return 0;
}

int fpga_write_ddr(uint32_t address, const uint8_t* values, uint32_t size) {
  return fpga_write_ddr2(address, values, size, kClockHz);
}

int fpga_read_ddr2(uint32_t address, uint8_t* buffer, uint32_t size, uint32_t clock_hz) {
  if (!Open()) {
    return 1;
  }
  while (size > 0) {
    const uint32_t n = std::min(kReadChunk, size);
    uint8_t header[kReadHeader] = {};
    header[0] = kReadCommand;
    PutBe(header + 1, n - 1);
    PutBe(header + 5, address);
    address += n;
    spi_ioc_transfer transfers[2] = {};
    transfers[0].tx_buf = reinterpret_cast<uintptr_t>(header);
    transfers[0].len = kReadHeader;
    transfers[0].speed_hz = clock_hz;
    transfers[0].bits_per_word = 8;
    transfers[1].rx_buf = reinterpret_cast<uintptr_t>(buffer);
    transfers[1].len = n;
    transfers[1].speed_hz = clock_hz;
    transfers[1].bits_per_word = 32;
    if (tavik::platform::DeviceIoctl(g_fd, SPI_IOC_MESSAGE(2), transfers) <= 0) {
      std::fprintf(stderr, "%s: failed ioctl\n", "fpga_read_ddr2");
      return 1;
    }
    buffer += n;
    size -= n;
  }
  return 0;
}

int fpga_read_ddr(uint32_t address, uint8_t* buffer, uint32_t size) {
  return fpga_read_ddr2(address, buffer, size, kClockHz);
}
