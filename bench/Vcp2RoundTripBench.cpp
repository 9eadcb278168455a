// Peripheral round trip: a blocking vcp2_transport_send_command against a C++
// echo router, beside a bare cppzmq DEALER<->ROUTER echo of the same 32 bytes.
// Prints both medians and 99th percentiles and their ratio.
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
  std::vector<double> transport_us;
  transport_us.reserve(rounds);
  vcp2_message command;
  vcp2_message response;
  for (int i = 0; i < rounds + 100; ++i) {
    vcp2_common_initialize_get_fault_command(&command, 0x12);
    command.route.uuid = vcp2_transport_get_uuid(handle);
    const auto start = Clock::now();
    if (vcp2_transport_send_command(handle, &command, &response) != 0) {
      std::fprintf(stderr, "send_command failed\n");
      return 1;
    }
    if (i >= 100) {  // the first ones set the connection up
      transport_us.push_back(
          std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
  }
  vcp2_transport_deinit(handle);

  zmq::socket_t dealer(context, zmq::socket_type::dealer);
  dealer.set(zmq::sockopt::linger, 0);
  dealer.connect("tcp://127.0.0.1:6510");
  std::vector<double> raw_us;
  raw_us.reserve(rounds);
  for (int i = 0; i < rounds + 100; ++i) {
    vcp2_common_initialize_get_fault_command(&command, 0x12);
    const auto start = Clock::now();
    dealer.send(zmq::const_buffer(&command, sizeof command), zmq::send_flags::none);
    zmq::message_t reply;
    if (!dealer.recv(reply)) {
      return 1;
    }
    if (i >= 100) {
      raw_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
  }

  const Figures t = Summarise(transport_us);
  const Figures r = Summarise(raw_us);
  std::printf("round trips:          %d\n", rounds);
  std::printf("vcp2 transport:       median %.1f us, p99 %.1f us\n", t.median_us, t.p99_us);
  std::printf("raw DEALER<->ROUTER:  median %.1f us, p99 %.1f us\n", r.median_us, r.p99_us);
  std::printf("ratio (median):       %.2f\n", t.median_us / r.median_us);
  return 0;
}
