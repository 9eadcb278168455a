// Peripheral round trip through the real router: an application's blocking
// vcp2_transport_send_command through vcp2_daemon to a peripheral daemon
// (the transport's peripheral side) and back, beside a bare cppzmq relay of
// the same 32-byte frames over the same hops (DEALER -> ROUTER | ROUTER ->
// DEALER echo), the relay in a process of its own and the caller and the echo
// on a context each, as the router, the application's handle and the
// peripheral's handle are. The same relay in one process on one context is
// timed too: it shows what the hops between processes cost by themselves.
// The three are timed alternately, one round trip of each in turn, so that
// all meet the same load on the machine. Prints the medians and 99th
// percentiles, the router's ratios against the relay over the same hops and
// against the one-process relay, and where the time goes: the command's leg
// (from the call until the peripheral has the command) and the answer's leg
// (from there until the call returns), each beside the relays', and a
// breakdown of the median: the one-process relay, what the hops between
// processes add to it, and what the router's and the transport's own work adds.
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
#include <memory>
#include <string>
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
// without its work. The relay's sockets live on relay_context, the echo on
// echo_context; either may be null when that part runs in another process.
class RawRelay {
 public:
  RawRelay(zmq::context_t* relay_context, zmq::context_t* echo_context, const std::string& name)
      : app_endpoint_("ipc:///tmp/sockets/" + name + "_app.ipc"),
        periph_endpoint_("ipc:///tmp/sockets/" + name + "_periph.ipc") {
    if (relay_context != nullptr) {
      app_ = std::make_unique<zmq::socket_t>(*relay_context, zmq::socket_type::router);
      periph_ = std::make_unique<zmq::socket_t>(*relay_context, zmq::socket_type::router);
      app_->set(zmq::sockopt::linger, 0);
      periph_->set(zmq::sockopt::linger, 0);
      app_->bind(app_endpoint_);
      periph_->bind(periph_endpoint_);
      relay_ = std::thread([this] { Relay(); });
    }
    if (echo_context != nullptr) {
      echo_ = std::make_unique<zmq::socket_t>(*echo_context, zmq::socket_type::dealer);
      echo_->set(zmq::sockopt::linger, 0);
      echo_->connect(periph_endpoint_);
      echoer_ = std::thread([this] { EchoLoop(); });
    }
  }
  ~RawRelay() {
    stop_ = true;
    if (relay_.joinable()) {
      relay_.join();
    }
    if (echoer_.joinable()) {
      echoer_.join();
    }
  }
  const std::string& appEndpoint() const { return app_endpoint_; }

 private:
  void Relay() {
    // The echo announces itself once so the relay learns its identity.
    zmq::pollitem_t items[] = {{app_->handle(), 0, ZMQ_POLLIN, 0},
                               {periph_->handle(), 0, ZMQ_POLLIN, 0}};
    while (!stop_) {
      if (zmq::poll(items, 2, std::chrono::milliseconds(50)) <= 0) {
        continue;
      }
      if (items[1].revents & ZMQ_POLLIN) {
        zmq::message_t identity, frame;
        (void)periph_->recv(identity);
        (void)periph_->recv(frame);
        if (frame.size() == 5) {
          periph_identity_.copy(identity);
        } else {
          app_->send(app_identity_, zmq::send_flags::sndmore);
          app_->send(frame, zmq::send_flags::none);
        }
      }
      if (items[0].revents & ZMQ_POLLIN) {
        zmq::message_t identity, frame;
        (void)app_->recv(identity);
        (void)app_->recv(frame);
        app_identity_.copy(identity);
        zmq::message_t to(periph_identity_.data(), periph_identity_.size());
        periph_->send(to, zmq::send_flags::sndmore);
        periph_->send(frame, zmq::send_flags::none);
      }
    }
  }
  void EchoLoop() {
    echo_->send(zmq::str_buffer("HELLO"), zmq::send_flags::none);
    zmq::pollitem_t item{echo_->handle(), 0, ZMQ_POLLIN, 0};
    while (!stop_) {
      if (zmq::poll(&item, 1, std::chrono::milliseconds(50)) <= 0) {
        continue;
      }
      zmq::message_t frame;
      (void)echo_->recv(frame);
      StampArrival();
      auto* bytes = static_cast<std::uint8_t*>(frame.data());
      bytes[8] = VCP2_MESSAGE_TYPE_RESPONSE;
      bytes[9] = 0;
      echo_->send(frame, zmq::send_flags::none);
    }
  }

  const std::string app_endpoint_;
  const std::string periph_endpoint_;
  std::unique_ptr<zmq::socket_t> app_, periph_, echo_;
  zmq::message_t app_identity_, periph_identity_;
  std::atomic<bool> stop_{false};
  std::thread relay_, echoer_;
};

// A bare DEALER on a relay's application endpoint, once the relay has learnt
// its echo's identity (frames before that are lost).
class RawCaller {
 public:
  RawCaller(zmq::context_t& context, const std::string& endpoint)
      : dealer_(context, zmq::socket_type::dealer) {
    dealer_.set(zmq::sockopt::linger, 0);
    dealer_.connect(endpoint);
    vcp2_message command;
    for (;;) {
      vcp2_common_initialize_get_fault_command(&command, kAddress);
      dealer_.send(zmq::const_buffer(&command, sizeof command), zmq::send_flags::none);
      zmq::pollitem_t item{dealer_.handle(), 0, ZMQ_POLLIN, 0};
      if (zmq::poll(&item, 1, std::chrono::milliseconds(1000)) > 0) {
        zmq::message_t reply;
        (void)dealer_.recv(reply);
        return;
      }
    }
  }
  bool RoundTrip(Samples* samples) {
    vcp2_message command;
    vcp2_common_initialize_get_fault_command(&command, kAddress);
    const auto start = Clock::now();
    dealer_.send(zmq::const_buffer(&command, sizeof command), zmq::send_flags::none);
    zmq::message_t reply;
    const bool received = dealer_.recv(reply).has_value();
    const auto end = Clock::now();
    if (samples != nullptr) {
      samples->Add(start, end);
    }
    return received;
  }

 private:
  zmq::socket_t dealer_;
};

// The relay of the bench's second reference as a process of its own, as the
// router is: until it is killed.
[[noreturn]] void RunRelayProcess(const char* name) {
  zmq::context_t context(1);
  RawRelay relay(&context, nullptr, name);
  for (;;) {
    ::pause();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--relay") == 0) {
    RunRelayProcess(argv[2]);
  }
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

  // The landed reference: relay and echo in this process, on one context.
  zmq::context_t context(1);
  RawRelay relay(&context, &context, "raw");
  RawCaller raw_caller(context, relay.appEndpoint());
  // The same relay over the router's processes and contexts: the relay in a
  // process of its own, the echo and the caller here on a context each, as
  // the router, the peripheral's handle and the application's handle are.
  char self[] = "/proc/self/exe";
  char relay_flag[] = "--relay";
  char relay_name[] = "raw2";
  char* relay_argv[] = {self, relay_flag, relay_name, nullptr};
  pid_t relay_process = -1;
  if (::posix_spawn(&relay_process, self, nullptr, nullptr, relay_argv, environ) != 0) {
    std::fprintf(stderr, "cannot start the relay process\n");
    ::kill(daemon, SIGKILL);
    return 1;
  }
  zmq::context_t echo_context(1);
  RawRelay far_echo(nullptr, &echo_context, "raw2");
  zmq::context_t caller_context(1);
  RawCaller far_caller(caller_context, far_echo.appEndpoint());

  Samples router;
  Samples raw;
  Samples far;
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
  for (int i = 0; i < kWarmup; ++i) {
    through_router(nullptr);
    failed |= !raw_caller.RoundTrip(nullptr);
    failed |= !far_caller.RoundTrip(nullptr);
  }
  for (auto* s : {&router, &raw, &far}) {
    s->total.reserve(rounds);
    s->command.reserve(rounds);
    s->answer.reserve(rounds);
  }
  for (int i = 0; i < rounds && !failed; ++i) {
    through_router(&router);
    failed |= !raw_caller.RoundTrip(&raw);
    failed |= !far_caller.RoundTrip(&far);
  }
  vcp2_transport_deinit(application);
  vcp2_transport_peripheral_deinit(peripheral);
  ::kill(daemon, SIGTERM);
  ::waitpid(daemon, nullptr, 0);
  ::kill(relay_process, SIGKILL);
  ::waitpid(relay_process, nullptr, 0);
  if (failed) {
    std::fprintf(stderr, "a round trip failed\n");
    return 1;
  }

  const Figures t = Summarise(router.total);
  const Figures r = Summarise(raw.total);
  const Figures f = Summarise(far.total);
  std::printf("round trips:               %d of each, in turn\n", rounds);
  std::printf("through vcp2_daemon:       median %.1f us, p99 %.1f us\n", t.median_us, t.p99_us);
  std::printf("raw ZeroMQ relay over the same hops (relay in a process of its own, caller and echo\n"
              "  on a context each):       median %.1f us, p99 %.1f us\n",
              f.median_us, f.p99_us);
  std::printf("ratio (median):            %.2f\n", t.median_us / f.median_us);
  std::printf("ratio (p99):               %.2f\n", t.p99_us / f.p99_us);
  std::printf("raw relay in one process, on one context (no hop between processes): median %.1f us, "
              "p99 %.1f us\n",
              r.median_us, r.p99_us);
  std::printf("  ratio against it: median %.2f, p99 %.2f\n", t.median_us / r.median_us,
              t.p99_us / r.p99_us);
  std::printf(
      "where the time goes (medians: router | raw relay in one process | raw relay over the "
      "same hops):\n");
  const auto leg = [](const char* name, const std::vector<double>& a, const std::vector<double>& b,
                      const std::vector<double>& c) {
    std::printf("  %s %.1f | %.1f | %.1f us\n", name, Summarise(a).median_us,
                Summarise(b).median_us, Summarise(c).median_us);
  };
  leg("command leg (call -> peripheral callback):", router.command, raw.command, far.command);
  leg("answer leg (callback -> call returns):    ", router.answer, raw.answer, far.answer);
  std::printf(
      "  (each hop between processes costs a wake of the sender's and of the receiver's ZeroMQ\n"
      "  I/O thread; one process's relay passes its hops through a single I/O thread)\n");
  // The median round trip split in what the hops of separate processes and
  // contexts cost a bare relay, and what the router's and the transport's
  // own work adds on top of them.
  const double structure = f.median_us - r.median_us;
  const double code = t.median_us - f.median_us;
  std::printf("breakdown of the median round trip through vcp2_daemon (%.1f us):\n", t.median_us);
  std::printf("  bare relay in one process:                          %6.1f us\n", r.median_us);
  std::printf("  + hops between processes and their I/O threads:     %6.1f us\n", structure);
  std::printf(
      "  + router and transport work:                        %6.1f us (command leg %+.1f, answer "
      "leg %+.1f)\n",
      code, Summarise(router.command).median_us - Summarise(far.command).median_us,
      Summarise(router.answer).median_us - Summarise(far.answer).median_us);
  std::printf("  (differences of medians: on a loaded machine a part can come out below zero)\n");
  return 0;
}
