// Peripheral round trip through the real router: an application's blocking
// vcp2_transport_send_command through vcp2_daemon to a peripheral daemon
// (the transport's peripheral side) and back, beside a bare cppzmq relay of
// the same 32-byte frames over the same hops (DEALER -> ROUTER | ROUTER ->
// DEALER echo). The two are timed alternately, one round trip of each in
// turn, so that both meet the same load on the machine. Prints both medians
// and 99th percentiles, their ratios, and where the time goes: the command's
// leg (from the call until the peripheral has the command) and the answer's
// leg (from there until the call returns), each beside the relay's.
//
// Runs inside scripts/isolate (the router binds its fixed endpoints and reads
// /etc/settings/CONFIG_vcp2_daemon):
//   scripts/isolate build/bench/vcp2-router-bench [round trips]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>
#include <zmq.hpp>

#include "tavik/platform/SimulatedPeripherals.h"
#include "vcp2/message/vcp2_message.h"
#include "vcp2/transport/vcp2_transport.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint16_t kAddress = 0x0500;
constexpr int kWarmup = 100;

// When the peripheral's side last took a command, as nanoseconds of Clock.
std::atomic<std::int64_t> g_commandArrived{0};

void StampArrival() {
  g_commandArrived.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

double MicrosSince(Clock::time_point start, std::int64_t ticks) {
  return std::chrono::duration<double, std::micro>(Clock::time_point(Clock::duration(ticks)) -
                                                   start)
      .count();
}

struct Figures {
  double median_us;
  double p99_us;
};

Figures Summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

// One way's samples: whole round trips and their two legs.
struct Samples {
  std::vector<double> total, command, answer;
  void Add(Clock::time_point start, Clock::time_point end) {
    const double whole = std::chrono::duration<double, std::micro>(end - start).count();
    const double out = MicrosSince(start, g_commandArrived.load(std::memory_order_relaxed));
    total.push_back(whole);
    command.push_back(out);
    answer.push_back(whole - out);
  }
};

void Echo(void* handle, vcp2_message* command) {
  StampArrival();
  vcp2_message response;
  vcp2_common_initialize_get_fault_response(command, &response, 0);
  vcp2_transport_peripheral_send_message(handle, &response);
}

// ROUTER <-> ROUTER relay with a DEALER echo behind it: the router's hops
// without its work.
class RawRelay {
 public:
  explicit RawRelay(zmq::context_t& context)
      : app_(context, zmq::socket_type::router),
        periph_(context, zmq::socket_type::router),
        echo_(context, zmq::socket_type::dealer) {
    for (auto* s : {&app_, &periph_, &echo_}) {
      s->set(zmq::sockopt::linger, 0);
    }
    app_.bind("ipc:///tmp/sockets/raw_app.ipc");
    periph_.bind("ipc:///tmp/sockets/raw_periph.ipc");
    echo_.connect("ipc:///tmp/sockets/raw_periph.ipc");
    relay_ = std::thread([this] { Relay(); });
    echoer_ = std::thread([this] { EchoLoop(); });
  }
  ~RawRelay() {
    stop_ = true;
    relay_.join();
    echoer_.join();
  }

 private:
  void Relay() {
    // The echo announces itself once so the relay learns its identity.
    zmq::pollitem_t items[] = {{app_.handle(), 0, ZMQ_POLLIN, 0},
                               {periph_.handle(), 0, ZMQ_POLLIN, 0}};
    while (!stop_) {
      if (zmq::poll(items, 2, std::chrono::milliseconds(50)) <= 0) {
        continue;
      }
      if (items[1].revents & ZMQ_POLLIN) {
        zmq::message_t identity, frame;
        (void)periph_.recv(identity);
        (void)periph_.recv(frame);
        if (frame.size() == 5) {
          periph_identity_.copy(identity);
        } else {
          app_.send(app_identity_, zmq::send_flags::sndmore);
          app_.send(frame, zmq::send_flags::none);
        }
      }
      if (items[0].revents & ZMQ_POLLIN) {
        zmq::message_t identity, frame;
        (void)app_.recv(identity);
        (void)app_.recv(frame);
        app_identity_.copy(identity);
        zmq::message_t to(periph_identity_.data(), periph_identity_.size());
        periph_.send(to, zmq::send_flags::sndmore);
        periph_.send(frame, zmq::send_flags::none);
      }
    }
  }
  void EchoLoop() {
    echo_.send(zmq::str_buffer("HELLO"), zmq::send_flags::none);
    zmq::pollitem_t item{echo_.handle(), 0, ZMQ_POLLIN, 0};
    while (!stop_) {
      if (zmq::poll(&item, 1, std::chrono::milliseconds(50)) <= 0) {
        continue;
      }
      zmq::message_t frame;
      (void)echo_.recv(frame);
      StampArrival();
      auto* bytes = static_cast<std::uint8_t*>(frame.data());
      bytes[8] = VCP2_MESSAGE_TYPE_RESPONSE;
      bytes[9] = 0;
      echo_.send(frame, zmq::send_flags::none);
    }
  }

  zmq::socket_t app_, periph_, echo_;
  zmq::message_t app_identity_, periph_identity_;
  std::atomic<bool> stop_{false};
  std::thread relay_, echoer_;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20000;
  if (rounds < 100) {
    std::fprintf(stderr, "at least 100 round trips\n");
    return 2;
  }
  if (std::getenv("TAVIK_ISOLATED") == nullptr) {
    std::fprintf(stderr, "run inside scripts/isolate\n");
    return 2;
  }
  // The router with an SPI link to a simulated microcontroller.
  std::filesystem::create_directories("/tmp/bench-root/dev");
  std::filesystem::create_directories("/etc/settings");
  tavik::platform::SimulatedMicrocontroller micro({"/tmp/bench-root/dev/spidev0.0", "", {0x0100}});
  {
    std::ofstream config("/etc/settings/CONFIG_vcp2_daemon");
    config << "posix_message_queue_enable = BFALSE\nspi_addresses = AI256\nspi_clock = I1000000\n"
              "spi_driver = S/dev/spidev0.0\nspi_gpio = I-1\nspi_gpio_edge = Srising\n";
  }
  ::setenv("TAVIK_PLATFORM_ROOT", "/tmp/bench-root", 1);
  char* daemon_argv[] = {const_cast<char*>(VCP2_DAEMON), nullptr};
  pid_t daemon = -1;
  if (::posix_spawn(&daemon, VCP2_DAEMON, nullptr, nullptr, daemon_argv, environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", VCP2_DAEMON);
    return 1;
  }

  void* peripheral = nullptr;
  void* application = nullptr;
  if (vcp2_transport_peripheral_init(nullptr, nullptr, Echo, &peripheral) != 0 ||
      vcp2_transport_peripheral_register(peripheral, kAddress) != 0 ||
      vcp2_transport_init(nullptr, nullptr, &application) != 0) {
    std::fprintf(stderr, "transport start failed\n");
    ::kill(daemon, SIGKILL);
    return 1;
  }
  // Until the peripheral daemon's route is there.
  vcp2_message command;
  vcp2_message response;
  for (;;) {
    vcp2_common_initialize_get_fault_command(&command, kAddress);
    command.route.uuid = vcp2_transport_get_uuid(application);
    if (vcp2_transport_send_command(application, &command, &response) != 0) {
      std::fprintf(stderr, "send_command failed\n");
      return 1;
    }
    if (response.cre.r.error == 0) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  zmq::context_t context(1);
  RawRelay relay(context);
  zmq::socket_t dealer(context, zmq::socket_type::dealer);
  dealer.set(zmq::sockopt::linger, 0);
  dealer.connect("ipc:///tmp/sockets/raw_app.ipc");
  // Until the relay has learnt the echo's identity: earlier frames are lost.
  for (;;) {
    vcp2_common_initialize_get_fault_command(&command, kAddress);
    dealer.send(zmq::const_buffer(&command, sizeof command), zmq::send_flags::none);
    zmq::pollitem_t item{dealer.handle(), 0, ZMQ_POLLIN, 0};
    if (zmq::poll(&item, 1, std::chrono::milliseconds(1000)) > 0) {
      zmq::message_t reply;
      (void)dealer.recv(reply);
      break;
    }
  }

  Samples router;
  Samples raw;
  bool failed = false;
  const auto through_router = [&](Samples* samples) {
    vcp2_common_initialize_get_fault_command(&command, kAddress);
    command.route.uuid = vcp2_transport_get_uuid(application);
    const auto start = Clock::now();
    if (vcp2_transport_send_command(application, &command, &response) != 0 ||
        response.cre.r.error != 0) {
      failed = true;
    }
    const auto end = Clock::now();
    if (samples != nullptr) {
      samples->Add(start, end);
    }
  };
  const auto through_relay = [&](Samples* samples) {
    vcp2_common_initialize_get_fault_command(&command, kAddress);
    const auto start = Clock::now();
    dealer.send(zmq::const_buffer(&command, sizeof command), zmq::send_flags::none);
    zmq::message_t reply;
    if (!dealer.recv(reply)) {
      failed = true;
    }
    const auto end = Clock::now();
    if (samples != nullptr) {
      samples->Add(start, end);
    }
  };
  for (int i = 0; i < kWarmup; ++i) {
    through_router(nullptr);
    through_relay(nullptr);
  }
  for (auto* s : {&router, &raw}) {
    s->total.reserve(rounds);
    s->command.reserve(rounds);
    s->answer.reserve(rounds);
  }
  for (int i = 0; i < rounds && !failed; ++i) {
    through_router(&router);
    through_relay(&raw);
  }
  vcp2_transport_deinit(application);
  vcp2_transport_peripheral_deinit(peripheral);
  ::kill(daemon, SIGTERM);
  ::waitpid(daemon, nullptr, 0);
  if (failed) {
    std::fprintf(stderr, "a round trip failed\n");
    return 1;
  }

  const Figures t = Summarise(router.total);
  const Figures r = Summarise(raw.total);
  const Figures tc = Summarise(router.command);
  const Figures rc = Summarise(raw.command);
  const Figures ta = Summarise(router.answer);
  const Figures ra = Summarise(raw.answer);
  std::printf("round trips:               %d, alternately\n", rounds);
  std::printf("through vcp2_daemon:       median %.1f us, p99 %.1f us\n", t.median_us, t.p99_us);
  std::printf("raw ZeroMQ relay:          median %.1f us, p99 %.1f us\n", r.median_us, r.p99_us);
  std::printf("ratio (median):            %.2f\n", t.median_us / r.median_us);
  std::printf("ratio (p99):               %.2f\n", t.p99_us / r.p99_us);
  std::printf("where the time goes (medians, router against relay):\n");
  std::printf("  command leg (call -> peripheral callback): %.1f us against %.1f us (+%.1f)\n",
              tc.median_us, rc.median_us, tc.median_us - rc.median_us);
  std::printf("  answer leg (callback -> call returns):     %.1f us against %.1f us (+%.1f)\n",
              ta.median_us, ra.median_us, ta.median_us - ra.median_us);
  return 0;
}
