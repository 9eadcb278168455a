// fpgacon: the console of the FPGA's soft processor.
//
//   fpgacon             interactive: keys go to the console as typed, its
//                       output is printed; "?" (or the end of input) ends
//   fpgacon WORD ...    one-shot: the words as one line, the answer printed
//                       until the prompt "$ " comes back (at most 5 s)
//
// The console is two byte FIFOs in the FPGA's memory: TX (to the soft
// processor) at 0xC7FF0000 and RX (its output) at 0xC7FF0048, each a read
// count, a write count and a ring buffer.
#include <signal.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "fpga_reg_rw.h"

namespace {

constexpr uint32_t kTxAddress = 0xC7FF0000;
constexpr uint32_t kTxWriteCount = 0xC7FF0004;
constexpr uint32_t kTxBuffer = 0xC7FF0008;
constexpr uint32_t kRxAddress = 0xC7FF0048;
constexpr uint32_t kTxSize = 64;
constexpr uint32_t kRxSize = 32768;
constexpr std::size_t kLineLimit = 63;  // the line feed included

struct t_arm_tx_fifo {
  uint32_t readCnt;
  uint32_t writeCnt;
  uint8_t buf[kTxSize];
};

struct t_arm_rx_fifo {
  uint32_t readCnt;
  uint32_t writeCnt;
  uint8_t buf[kRxSize];
};

static_assert(sizeof(t_arm_tx_fifo) == 72);
static_assert(sizeof(t_arm_rx_fifo) == 32776);

// The counters travel little-endian, as the host keeps them.
uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void FromBytes(t_arm_rx_fifo* rx, const uint8_t* bytes, std::size_t size) {
  rx->readCnt = Le32(bytes);
  rx->writeCnt = Le32(bytes + 4);
  if (size > 8) {
    std::memcpy(rx->buf, bytes + 8, size - 8);
  }
}

uint32_t peek_read_fifo(t_arm_rx_fifo* rx) {
  uint8_t counters[8];
  if (fpga_read_ddr(kRxAddress, counters, sizeof counters) != 0) {
    std::printf("%s: fpga_read_ddr() failed\n", "peek_read_fifo");
    return 0;
  }
  FromBytes(rx, counters, sizeof counters);
  if (rx->writeCnt < rx->readCnt) {
    rx->writeCnt += kRxSize;
  }
  return rx->writeCnt - rx->readCnt;
}

uint32_t read_fifo(t_arm_rx_fifo* rx) {
  if (peek_read_fifo(rx) == 0) {
    return 0;
  }
  static uint8_t bytes[sizeof(t_arm_rx_fifo)];
  if (fpga_read_ddr(kRxAddress, bytes, sizeof bytes) != 0) {
    std::printf("%s: fpga_read_ddr() failed\n", "read_fifo");
    return 0;
  }
  FromBytes(rx, bytes, sizeof bytes);
  if (rx->writeCnt < rx->readCnt) {
    rx->writeCnt += kRxSize;
  }
  const uint32_t n = rx->writeCnt - rx->readCnt;
  // Hands the space back to the soft processor; the mirror keeps the old
  // count so that display_fifo prints from where the data starts.
  const uint32_t next = rx->readCnt + n;
  uint8_t value[4];
  std::memcpy(value, &next, 4);
  if (fpga_write_ddr(kRxAddress, value, 4) != 0) {
    std::printf("%s: fpga_write_ddr() failed\n", "read_fifo");
    return 0;
  }
  return n;
}

uint32_t write_fifo(const char* text, uint32_t length) {
  uint8_t bytes[sizeof(t_arm_tx_fifo)];
  if (fpga_read_ddr(kTxAddress, bytes, sizeof bytes) != 0) {
    std::printf("%s: fpga_read_ddr() failed\n", "write_fifo");
    return 0;
  }
  t_arm_tx_fifo tx;
  tx.readCnt = Le32(bytes);
  tx.writeCnt = Le32(bytes + 4);
  std::memcpy(tx.buf, bytes + 8, kTxSize);
  uint32_t used = tx.writeCnt - tx.readCnt;
  if (tx.writeCnt < tx.readCnt) {
    used += kTxSize;
  }
  const uint32_t free = used > kTxSize ? 0 : kTxSize - used;
  if (free < length) {
    return 0;
  }
  for (uint32_t i = 0; i < length; ++i) {
    tx.buf[tx.writeCnt & (kTxSize - 1)] = static_cast<uint8_t>(text[i]);
    ++tx.writeCnt;
  }
  if (fpga_write_ddr(kTxBuffer, tx.buf, kTxSize) != 0) {
    std::printf("%s: fpga_write_ddr() failed\n", "write_fifo");
    return 0;
  }
  // The count is published only after the characters are in place.
  uint8_t count[4];
  std::memcpy(count, &tx.writeCnt, 4);
  if (fpga_write_ddr(kTxWriteCount, count, 4) != 0) {
    std::printf("%s: fpga_write_ddr() failed\n", "write_fifo");
    return 0;
  }
  return length;
}

int display_fifo(t_arm_rx_fifo* rx) {
  if (rx->writeCnt < rx->readCnt) {
    rx->writeCnt += kRxSize;
  }
  int printed = 0;
  char last[2] = {0, 0};
  while (rx->readCnt != rx->writeCnt) {
    const char c = static_cast<char>(rx->buf[rx->readCnt & (kRxSize - 1)]);
    std::putchar(c);
    last[0] = last[1];
    last[1] = c;
    ++printed;
    ++rx->readCnt;
  }
  std::fflush(stdout);
  return printed >= 2 && last[0] == '$' && last[1] == ' ' ? 1 : 0;
}

int OneShot(int argc, char** argv) {
  const std::time_t start = std::time(nullptr);
  std::string line;
  for (int i = 1; i < argc; ++i) {
    line += argv[i];
    line += ' ';
  }
  line += '\n';
  // The FIFO holds 64 bytes: a longer line could never be queued.
  if (line.size() > kLineLimit) {
    std::fprintf(stderr, "fpgacon: the command line has %zu characters, at most %zu fit\n",
                 line.size(), kLineLimit);
    return 1;
  }
  while (write_fifo(line.data(), static_cast<uint32_t>(line.size())) != line.size()) {
    usleep(250000);
  }
  static t_arm_rx_fifo rx;
  for (;;) {
    if (read_fifo(&rx) != 0 && display_fifo(&rx) == 1) {
      std::printf("\n");
      return 0;
    }
    usleep(100000);
    if (std::time(nullptr) - start > 5) {
      std::printf("\nfpgacon: Timed out after 5 seconds.\n");
      return 0;
    }
  }
}

int Interactive() {
  // The settings are taken and changed once, before the fork: were each
  // process to take them, one could save the other's changed settings, and
  // the terminal would be left without line editing.
  termios saved{};
  const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHOCTL);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  const pid_t child = fork();
  if (child < 0) {
    if (terminal) {
      tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }
    std::printf("failed to fork\n");
    return 1;
  }
  if (child == 0) {
    std::printf("fpgacon: ctrl-C or \"?\" to exit\n$ ");
    std::fflush(stdout);
    static t_arm_rx_fifo rx;
    for (;;) {
      if (read_fifo(&rx) != 0) {
        display_fifo(&rx);
      }
      usleep(25000);
    }
  }
  // The end of input ends the session as "?" does.
  for (;;) {
    const int c = std::getchar();
    if (c == EOF || c == '?') {
      break;
    }
    const char key = static_cast<char>(c);
    while (write_fifo(&key, 1) != 1) {
      usleep(30000);
    }
  }
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  }
  kill(child, SIGTERM);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return argc > 1 ? OneShot(argc, argv) : Interactive();
}
