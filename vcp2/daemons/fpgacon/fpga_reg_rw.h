#pragma once

// SPI access to the FPGA's DDR memory through "/dev/spidev1.0" (the device
// layer's path, so a simulated FPGA serves it on a PC). Every transfer
// carries a command byte, a length and an address in front; writes go out in
// frames of at most 4084 bytes, reads in messages of at most 4076. Messages
// of the SPI failures go to standard error.
//
// The device is opened at the first transfer and kept open; a failed open is
// tried again at the next transfer. Not thread-safe (one process, one
// thread).

#include <cstdint>

// Descriptor of "/dev/spidev1.0" opened read-write, or -1.
int open_driver();
// 0 on success, 1 on failure (earlier chunks stay written). A size of 0
// transfers nothing.
int fpga_write_ddr2(uint32_t address, const uint8_t* values, uint32_t size, uint32_t clock_hz);
int fpga_write_ddr(uint32_t address, const uint8_t* values, uint32_t size);
int fpga_read_ddr2(uint32_t address, uint8_t* buffer, uint32_t size, uint32_t clock_hz);
int fpga_read_ddr(uint32_t address, uint8_t* buffer, uint32_t size);
