#pragma once

// The FPGA behind "/dev/spidev1.0" as the console tool reaches it: a spidev
// node that is a Unix socket (see tavik/platform/DeviceLayer.h) in front of a
// simulated DDR memory, and the soft processor whose console lives there.
//
// A write is one transfer: 0x2C, length - 1 and address little-endian, then
// the bytes. A read is two transfers in one message: 17 bytes (0xEF, length -
// 1 and address big-endian, eight zeros), then a transfer that clocks the
// memory contents in. Memory outside the console window reads as zeros and
// keeps nothing.
//
// The soft processor polls the TX FIFO (0xC7FF0000: readCnt, writeCnt, 64-byte
// buffer), runs each line as a command and writes the answer, ended by the
// prompt "$ ", into the RX FIFO (0xC7FF0048: readCnt, writeCnt, 32768-byte
// buffer; its writeCnt wraps at 32768, and a readCnt is read modulo 32768).
// Commands: "help", "version", "echo WORDS", "count N" (N characters "0".."9"
// repeated, then a line feed); anything else "unknown command: X".
//
// Thread-safe; serves on threads of its own, stopped by the destructor.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavik::platform {

class SimulatedFpga {
 public:
  static constexpr std::uint32_t kTxFifo = 0xC7FF0000;
  static constexpr std::uint32_t kRxFifo = 0xC7FF0048;

  // One SPI transfer as it was clocked: length, speed, word size, bytes out.
  struct Transfer {
    std::uint32_t length;
    std::uint32_t speed;
    std::uint8_t bits;
    std::vector<std::uint8_t> out;
  };

  // Throws std::runtime_error when the node cannot be bound.
  explicit SimulatedFpga(const std::string& node);
  ~SimulatedFpga();
  SimulatedFpga(const SimulatedFpga&) = delete;
  SimulatedFpga& operator=(const SimulatedFpga&) = delete;

  // Silent: the soft processor neither takes lines nor answers.
  void SetSilent(bool silent);
  // Writes bytes into the memory (the console window only).
  void Poke(std::uint32_t address, const std::vector<std::uint8_t>& bytes);
  std::vector<std::uint8_t> Peek(std::uint32_t address, std::uint32_t length);
  // The messages clocked since the last call, each a list of transfers.
  std::vector<std::vector<Transfer>> TakeMessages();
  // The command lines the soft processor took since the last call.
  std::vector<std::string> TakeLines();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavik::platform
