// Peripheral round trip: a blocking vcp2_transport_send_command against a C++
// echo router, beside a bare cppzmq DEALER<->ROUTER echo of the same 32 bytes,
// timed alternately, one round trip of each in turn, so that both meet the
// same load on the machine. Prints both medians and 99th percentiles, their
// ratios, and where the time goes: the command's leg (from the call until the
// echo has the frame) and the answer's leg (from there until the call
// returns), each beside the bare pair's, and a breakdown of the median: the
// bare pair, what a context of the handle's own adds, and what the
// transport's own work adds.
//
// Usage: vcp2-roundtrip-bench [round trips]   (loopback TCP ports 6500, 6510)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>
#include <zmq.hpp>

#include "vcp2/message/vcp2_message.h"
#include "vcp2/transport/vcp2_transport.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWarmup = 100;

// When an echo router last took a frame, as nanoseconds of Clock.
std::atomic<std::int64_t> g_frameArrived{0};

// Answers every frame as its response, on its own thread.
class EchoRouter {
 public:
  EchoRouter(zmq::context_t& context, const char* endpoint)
      : socket_(context, zmq::socket_type::router) {
    socket_.set(zmq::sockopt::linger, 0);
    socket_.bind(endpoint);
    thread_ = std::thread([this] { Run(); });
  }
  ~EchoRouter() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run() {
    zmq::pollitem_t item{socket_.handle(), 0, ZMQ_POLLIN, 0};
    while (!stop_) {
      if (zmq::poll(&item, 1, std::chrono::milliseconds(50)) <= 0) {
        continue;
      }
      zmq::message_t identity, frame;
      if (!socket_.recv(identity) || !socket_.recv(frame)) {
        continue;
      }
      g_frameArrived.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
      if (frame.size() == sizeof(vcp2_message)) {
        auto* bytes = static_cast<std::uint8_t*>(frame.data());
        bytes[8] = VCP2_MESSAGE_TYPE_RESPONSE;
        bytes[9] = 0;
      }
      socket_.send(identity, zmq::send_flags::sndmore);
      socket_.send(frame, zmq::send_flags::none);
    }
  }

  zmq::socket_t socket_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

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
    const auto arrived =
        Clock::time_point(Clock::duration(g_frameArrived.load(std::memory_order_relaxed)));
    const double whole = std::chrono::duration<double, std::micro>(end - start).count();
    const double out = std::chrono::duration<double, std::micro>(arrived - start).count();
    total.push_back(whole);
    command.push_back(out);
    answer.push_back(whole - out);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20000;
  if (rounds < 100) {
    std::fprintf(stderr, "at least 100 round trips\n");
    return 2;
  }
  zmq::context_t context(1);
  EchoRouter transport_router(context, "tcp://127.0.0.1:6500");
  EchoRouter raw_router(context, "tcp://127.0.0.1:6510");

  void* handle = nullptr;
  if (vcp2_transport_init("tcp://127.0.0.1", nullptr, &handle) != 0) {
    std::fprintf(stderr, "vcp2_transport_init failed\n");
    return 1;
  }
  zmq::socket_t dealer(context, zmq::socket_type::dealer);
  dealer.set(zmq::sockopt::linger, 0);
  dealer.connect("tcp://127.0.0.1:6510");
  // The same bare pair with the DEALER on a context of its own, as the
  // transport's handle has: the hops of the transport's path.
  zmq::context_t own_context(1);
  zmq::socket_t own_dealer(own_context, zmq::socket_type::dealer);
  own_dealer.set(zmq::sockopt::linger, 0);
  own_dealer.connect("tcp://127.0.0.1:6510");

  vcp2_message command;
  vcp2_message response;
  bool failed = false;
  const auto through_transport = [&](Samples* samples) {
    vcp2_common_initialize_get_fault_command(&command, 0x12);
    command.route.uuid = vcp2_transport_get_uuid(handle);
    const auto start = Clock::now();
    if (vcp2_transport_send_command(handle, &command, &response) != 0) {
      failed = true;
    }
    const auto end = Clock::now();
    if (samples != nullptr) {
      samples->Add(start, end);
    }
  };
  const auto through_bare_pair = [&](zmq::socket_t& socket, Samples* samples) {
    vcp2_common_initialize_get_fault_command(&command, 0x12);
    const auto start = Clock::now();
    socket.send(zmq::const_buffer(&command, sizeof command), zmq::send_flags::none);
    zmq::message_t reply;
    if (!socket.recv(reply)) {
      failed = true;
    }
    const auto end = Clock::now();
    if (samples != nullptr) {
      samples->Add(start, end);
    }
  };
  // The first ones set the connections up.
  for (int i = 0; i < kWarmup; ++i) {
    through_transport(nullptr);
    through_bare_pair(dealer, nullptr);
    through_bare_pair(own_dealer, nullptr);
  }
  Samples transport;
  Samples raw;
  Samples own;
  for (auto* s : {&transport, &raw, &own}) {
    s->total.reserve(rounds);
    s->command.reserve(rounds);
    s->answer.reserve(rounds);
  }
  for (int i = 0; i < rounds && !failed; ++i) {
    through_transport(&transport);
    through_bare_pair(dealer, &raw);
    through_bare_pair(own_dealer, &own);
  }
  vcp2_transport_deinit(handle);
  if (failed) {
    std::fprintf(stderr, "a round trip failed\n");
    return 1;
  }

  const Figures t = Summarise(transport.total);
  const Figures r = Summarise(raw.total);
  const Figures o = Summarise(own.total);
  std::printf("round trips:          %d of each, in turn\n", rounds);
  std::printf("vcp2 transport:       median %.1f us, p99 %.1f us\n", t.median_us, t.p99_us);
  std::printf("raw DEALER<->ROUTER:  median %.1f us, p99 %.1f us\n", r.median_us, r.p99_us);
  std::printf("ratio (median):       %.2f\n", t.median_us / r.median_us);
  std::printf("ratio (p99):          %.2f\n", t.p99_us / r.p99_us);
  std::printf("raw pair, DEALER on a context of its own: median %.1f us, p99 %.1f us\n",
              o.median_us, o.p99_us);
  std::printf("  ratio against it: median %.2f, p99 %.2f\n", t.median_us / o.median_us,
              t.p99_us / o.p99_us);
  std::printf("where the time goes (medians: transport | raw pair | raw pair, own context):\n");
  const auto leg = [](const char* name, const std::vector<double>& a, const std::vector<double>& b,
                      const std::vector<double>& c) {
    std::printf("  %s %.1f | %.1f | %.1f us\n", name, Summarise(a).median_us,
                Summarise(b).median_us, Summarise(c).median_us);
  };
  leg("command leg (call -> echo has the frame):", transport.command, raw.command, own.command);
  leg("answer leg (echo -> call returns):       ", transport.answer, raw.answer, own.answer);
  std::printf(
      "  (the raw pair shares the echo's context, so one ZeroMQ I/O thread carries both ends\n"
      "  of its connection; the transport's handle has a context, and an I/O thread, of its "
      "own)\n");
  std::printf("breakdown of the median transport round trip (%.1f us):\n", t.median_us);
  std::printf("  bare pair on one context:                           %6.1f us\n", r.median_us);
  std::printf("  + the handle's context and I/O thread of its own:   %6.1f us\n",
              o.median_us - r.median_us);
  std::printf(
      "  + transport work:                                   %6.1f us (command leg %+.1f, answer "
      "leg %+.1f)\n",
      t.median_us - o.median_us,
      Summarise(transport.command).median_us - Summarise(own.command).median_us,
      Summarise(transport.answer).median_us - Summarise(own.answer).median_us);
  std::printf("  (differences of medians: on a loaded machine a part can come out below zero)\n");
  return 0;
}
