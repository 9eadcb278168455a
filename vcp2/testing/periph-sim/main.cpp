// periph-sim: the simulated far ends of the router daemon's links on a PC.
//
//   periph-sim [--root DIR] [--spi-addresses A,B,...] [--gpio N]
//              [--mq-addresses A,B,...] [--mq-size BYTES] [--control PATH]
//              [--leds NAME,...] [--lm75 NAME,...] [--ina2xx NAME,...]
//              [--alert-gpios N,...] [--input] [--fpga]
//   periph-sim --control PATH --send "COMMAND"
//
// Serves "dev/spidev0.0" under the platform root (TAVIK_PLATFORM_ROOT by
// default) as the microcontroller, with its interrupt line N in a simulated
// GPIO tree, and, when queue addresses are given, the program behind the
// POSIX message queues. It also lays the board's LEDs
// ("sys/class/leds/NAME/"), lm75 and ina2xx monitors
// ("sys/bus/i2c/drivers/DRIVER/NAME/"), the monitors' alert lines (GPIO lines
// that interrupt, resting high) and, with --input, the input event device
// "dev/input/event0". The control socket (a Unix stream socket, one line per
// connection, answered by one line) takes:
//   spi-event ADDRESS ID [HEX PAYLOAD]   mq-event ADDRESS ID [HEX PAYLOAD]
//   spi-silent 0|1   mq-silent 0|1   spi-fail ERRNO   quit
//   key CODE 0|1|2 (release, press, auto-repeat)   key-lone CODE 0|1|2 (a
//   key record without its synchronisation record)
//   gpio N 0|1 (moves a line, reported as its "edge" attribute asks)
//   sysfs PATH VALUE (a file under sys/, say bus/i2c/drivers/lm75/NAME/temp1_input)
//   spi-answer ADDRESS OPCODE [HEX PAYLOAD]     the next such command's answer
//   spi-error ADDRESS OPCODE ID [HEX DETAIL]    the same, an error answer
//   spi-received                                "ok N", then N lines of
//                                               "<CLOCK_MONOTONIC us> <frame hex>"
//                                               of the commands clocked in since
// With --fpga it serves "dev/spidev1.0" as the FPGA's memory and console
// (tavik/platform/SimulatedFpga.h), controlled by:
//   fpga-silent 0|1        the soft processor stops (1) or goes on (0)
//   fpga-poke ADDRESS HEX  writes memory of the console window
//   fpga-peek ADDRESS N    "ok HEX" of N bytes
//   fpga-messages          "ok N", then N lines of the SPI messages clocked
//                          since, transfers as "LEN SPEED BITS HEX" joined by " | "
//   fpga-lines             "ok N", then the command lines the processor took
// The microcontroller also serves the imaging, optics and positioning classes
// at their fixed addresses (image control 0x0006, day/night 0x000E, ...).
// Prints "READY" and notifies "READY=1" once serving; ends on SIGINT/SIGTERM.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tavik/platform/SimulatedFpga.h"
#include "tavik/platform/SimulatedGpio.h"
#include "tavik/platform/SimulatedInput.h"
#include "tavik/platform/SimulatedPeripherals.h"

namespace {

using tavik::platform::SimulatedMicrocontroller;
using tavik::platform::SimulatedQueuePeer;

std::atomic<bool> g_stop{false};
void OnStop(int) {
  g_stop = true;
}

std::vector<std::uint16_t> Addresses(const std::string& text) {
  std::vector<std::uint16_t> addresses;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (!item.empty()) {
      addresses.push_back(static_cast<std::uint16_t>(std::stoul(item, nullptr, 0)));
    }
  }
  return addresses;
}

std::vector<std::string> Names(const std::string& text) {
  std::vector<std::string> names;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (!item.empty()) {
      names.push_back(item);
    }
  }
  return names;
}

std::vector<std::uint8_t> Hex(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < text.size() && bytes.size() < 22; i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

sockaddr_un Address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    throw std::runtime_error("control path too long: " + path);
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

int Send(const std::string& control, const std::string& line) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = Address(control);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::fprintf(stderr, "periph-sim: cannot reach %s: %s\n", control.c_str(),
                 std::strerror(errno));
    return 1;
  }
  const std::string out = line + "\n";
  (void)!::write(fd, out.data(), out.size());
  std::string reply;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
    reply.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  std::fwrite(reply.data(), 1, reply.size(), stdout);
  return reply.compare(0, 2, "ok") == 0 ? 0 : 1;
}

std::string HexText(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char hex[3];
  for (std::uint8_t byte : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", byte);
    text += hex;
  }
  return text;
}

std::string ExecuteFpga(const std::string& command, std::stringstream& in,
                        tavik::platform::SimulatedFpga& fpga) {
  if (command == "fpga-silent") {
    int on = 0;
    in >> on;
    fpga.SetSilent(on != 0);
    return "ok";
  }
  if (command == "fpga-poke") {
    std::string address, payload;
    in >> address >> payload;
    fpga.Poke(static_cast<std::uint32_t>(std::stoul(address, nullptr, 0)), Hex(payload));
    return "ok";
  }
  if (command == "fpga-peek") {
    std::string address, length;
    in >> address >> length;
    return "ok " + HexText(fpga.Peek(static_cast<std::uint32_t>(std::stoul(address, nullptr, 0)),
                                     static_cast<std::uint32_t>(std::stoul(length, nullptr, 0))));
  }
  if (command == "fpga-messages") {
    const auto messages = fpga.TakeMessages();
    std::string reply = "ok " + std::to_string(messages.size());
    for (const auto& message : messages) {
      reply += "\n";
      for (std::size_t i = 0; i < message.size(); ++i) {
        const auto& t = message[i];
        reply += (i == 0 ? "" : " | ") + std::to_string(t.length) + " " +
                 std::to_string(t.speed) + " " + std::to_string(t.bits) + " " + HexText(t.out);
      }
    }
    return reply;
  }
  if (command == "fpga-lines") {
    const auto lines = fpga.TakeLines();
    std::string reply = "ok " + std::to_string(lines.size());
    for (const auto& line : lines) {
      reply += "\n" + line;
    }
    return reply;
  }
  return "error: unknown command " + command;
}

std::string Execute(const std::string& line, SimulatedMicrocontroller* spi, SimulatedQueuePeer* mq,
                    tavik::platform::SimulatedInputDevice* input, const std::string& root,
                    tavik::platform::SimulatedFpga* fpga) {
  std::stringstream in(line);
  std::string command;
  in >> command;
  try {
    if (command.rfind("fpga-", 0) == 0) {
      return fpga != nullptr ? ExecuteFpga(command, in, *fpga) : "error: no fpga";
    }
    if (command == "key" || command == "key-lone") {
      std::string code, value;
      in >> code >> value;
      if (input == nullptr) {
        return "error: no input device";
      }
      const auto number = static_cast<std::uint16_t>(std::stoul(code, nullptr, 0));
      if (command == "key") {
        input->Key(number, std::stoi(value));
      } else {
        input->LoneRecord(number, std::stoi(value));
      }
      return "ok";
    }
    if (command == "gpio") {
      std::string gpio, level;
      in >> gpio >> level;
      return tavik::platform::MoveGpioLine(root, static_cast<unsigned>(std::stoul(gpio)),
                                           level == "1")
                 ? "ok"
                 : "error: nobody watches gpio " + gpio;
    }
    if (command == "sysfs") {
      std::string path, value;
      in >> path >> value;
      return tavik::platform::SetSysfsValue(root, path, value) ? "ok"
                                                               : "error: cannot write " + path;
    }
    if (command == "spi-event" || command == "mq-event") {
      std::string address, id, payload;
      in >> address >> id >> payload;
      const auto a = static_cast<std::uint16_t>(std::stoul(address, nullptr, 0));
      const auto i = static_cast<std::uint8_t>(std::stoul(id, nullptr, 0));
      if (command == "spi-event" && spi != nullptr) {
        spi->Event(a, i, Hex(payload));
        return "ok";
      }
      if (command == "mq-event" && mq != nullptr) {
        mq->Event(a, i, Hex(payload));
        return "ok";
      }
      return "error: link not served";
    }
    if (command == "spi-silent" || command == "mq-silent") {
      int on = 0;
      in >> on;
      if (command == "spi-silent" && spi != nullptr) {
        spi->SetSilent(on != 0);
      } else if (command == "mq-silent" && mq != nullptr) {
        mq->SetSilent(on != 0);
      } else {
        return "error: link not served";
      }
      return "ok";
    }
    if ((command == "spi-answer" || command == "spi-error") && spi != nullptr) {
      std::string address, opcode, id, payload;
      in >> address >> opcode;
      if (command == "spi-error") {
        in >> id;
      }
      in >> payload;
      const auto a = static_cast<std::uint16_t>(std::stoul(address, nullptr, 0));
      const auto o = static_cast<std::uint8_t>(std::stoul(opcode, nullptr, 0));
      if (command == "spi-answer") {
        spi->Answer(a, o, Hex(payload));
      } else {
        spi->AnswerError(a, o, static_cast<std::uint16_t>(std::stoul(id, nullptr, 0)),
                         Hex(payload));
      }
      return "ok";
    }
    if (command == "spi-received" && spi != nullptr) {
      const auto received = spi->TakeReceivedWithTimes();
      std::string reply = "ok " + std::to_string(received.size());
      for (const auto& r : received) {
        char hex[3];
        reply += "\n" + std::to_string(r.time_us) + " ";
        for (std::uint8_t byte : r.frame) {
          std::snprintf(hex, sizeof hex, "%02x", byte);
          reply += hex;
        }
      }
      return reply;
    }
    if (command == "spi-fail" && spi != nullptr) {
      int error = 0;
      in >> error;
      spi->SetFailure(error);
      return "ok";
    }
    if (command == "quit") {
      g_stop = true;
      return "ok";
    }
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
  return "error: unknown command " + command;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root = std::getenv("TAVIK_PLATFORM_ROOT") ? std::getenv("TAVIK_PLATFORM_ROOT") : "";
  std::string spi_addresses = "0x0100";
  std::string mq_addresses;
  std::string control;
  std::string send;
  long mq_size = 32;
  int gpio = -1;
  std::string leds, lm75, ina2xx, alert_gpios;
  bool input_device = false;
  bool fpga_device = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const std::string value = i + 1 < argc ? argv[i + 1] : "";
    if (option == "--root") {
      root = value;
    } else if (option == "--spi-addresses") {
      spi_addresses = value;
    } else if (option == "--mq-addresses") {
      mq_addresses = value;
    } else if (option == "--mq-size") {
      mq_size = std::stol(value);
    } else if (option == "--gpio") {
      gpio = std::stoi(value);
    } else if (option == "--control") {
      control = value;
    } else if (option == "--send") {
      send = value;
    } else if (option == "--leds") {
      leds = value;
    } else if (option == "--lm75") {
      lm75 = value;
    } else if (option == "--ina2xx") {
      ina2xx = value;
    } else if (option == "--alert-gpios") {
      alert_gpios = value;
    } else if (option == "--input") {
      input_device = true;
      continue;
    } else if (option == "--fpga") {
      fpga_device = true;
      continue;
    } else {
      std::fprintf(stderr,
                   "usage: periph-sim [--root DIR] [--spi-addresses A,...] [--gpio N] "
                   "[--mq-addresses A,...] [--mq-size BYTES] [--control PATH]\n"
                   "                  [--leds NAME,...] [--lm75 NAME,...] [--ina2xx NAME,...] "
                   "[--alert-gpios N,...] [--input] [--fpga]\n"
                   "       periph-sim --control PATH --send COMMAND\n");
      return 2;
    }
    ++i;
  }
  if (!send.empty()) {
    return control.empty() ? 2 : Send(control, send);
  }
  if (root.empty()) {
    std::fprintf(stderr, "periph-sim: no platform root (--root or TAVIK_PLATFORM_ROOT)\n");
    return 2;
  }
  try {
    std::filesystem::create_directories(root + "/dev");
    std::string fifo;
    if (gpio >= 0 || !alert_gpios.empty()) {
      tavik::platform::CreateGpioTree(root);
    }
    if (gpio >= 0) {
      fifo = tavik::platform::AddGpioLine(root, static_cast<unsigned>(gpio), true) + "value";
    }
    for (const auto& line : Names(alert_gpios)) {
      tavik::platform::AddGpioLine(root, static_cast<unsigned>(std::stoul(line)), true);
    }
    for (const auto& name : Names(leds)) {
      tavik::platform::AddLed(root, name);
    }
    for (const auto& name : Names(lm75)) {
      tavik::platform::AddHwmon(root, "lm75", name, {{"temp1_input", "41500"}});
    }
    for (const auto& name : Names(ina2xx)) {
      tavik::platform::AddHwmon(root, "ina2xx", name,
                                {{"in0_input", "12"},
                                 {"in1_input", "5000"},
                                 {"curr1_input", "240"},
                                 {"power1_input", "1200000"}});
    }
    std::unique_ptr<tavik::platform::SimulatedInputDevice> input;
    if (input_device) {
      input = std::make_unique<tavik::platform::SimulatedInputDevice>(root + "/dev/input/event0");
    }
    auto spi = std::make_unique<SimulatedMicrocontroller>(
        SimulatedMicrocontroller::Options{root + "/dev/spidev0.0", fifo, Addresses(spi_addresses),
                                          true});
    std::unique_ptr<tavik::platform::SimulatedFpga> fpga;
    if (fpga_device) {
      fpga = std::make_unique<tavik::platform::SimulatedFpga>(root + "/dev/spidev1.0");
    }
    std::unique_ptr<SimulatedQueuePeer> mq;
    if (!mq_addresses.empty()) {
      mq = std::make_unique<SimulatedQueuePeer>(
          SimulatedQueuePeer::Options{Addresses(mq_addresses), mq_size, 0});
    }
    int listener = -1;
    if (!control.empty()) {
      listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address = Address(control);
      ::unlink(control.c_str());
      if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          ::listen(listener, 8) != 0) {
        throw std::runtime_error("cannot bind " + control + ": " + std::strerror(errno));
      }
    }
    struct sigaction stop {};
    stop.sa_handler = OnStop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    std::printf("READY\n");
    std::fflush(stdout);
    sd_notify(0, "READY=1");
    while (!g_stop) {
      if (listener < 0) {
        ::pause();
        continue;
      }
      const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        continue;
      }
      std::string line;
      char c;
      while (::read(client, &c, 1) == 1 && c != '\n') {
        line += c;
      }
      const std::string reply = Execute(line, spi.get(), mq.get(), input.get(), root, fpga.get()) + "\n";
      (void)!::write(client, reply.data(), reply.size());
      ::close(client);
    }
    if (listener >= 0) {
      ::close(listener);
      ::unlink(control.c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "periph-sim: %s\n", e.what());
    return 1;
  }
  return 0;
}
