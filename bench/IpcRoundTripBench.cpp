// IPC round trip: what the generated API and the broker add to the bare
// ZeroMQ path.
//
//   (a) vmark_api_demo_increment_send through the real broker (its own
//       process, on the fixed ipc endpoints) to a demo target in a third
//       process;
//   (b) the same six frames from a ZeroMQ DEALER through a bare ROUTER/ROUTER
//       forwarder process to a DEALER echo process, on private ipc endpoints;
//   (c) the call of (a) on an initiator made for it and released after it,
//       as callers that open an initiator per call do (while another
//       initiator of the process stays open, as in a service).
//
// (a) and (b) are timed alternately, call by call, so that both meet the same
// load, then (a) and (c) the same way. Prints the median and the 99th
// percentile of each and the ratios (a)/(b) and (c)/(a).
// The broker binds the system's fixed endpoints under /tmp/sockets, so run it
// where they are free, for example: scripts/isolate build/bench/ipc-roundtrip-bench
// Optional argument: seconds per measurement (default 1; both take twice that
// together).

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>
#include <zmq.hpp>

#include "vmark/core/IpcBroker.h"
#include "vmark/interfaces/demo_initiator.h"
#include "vmark/interfaces/demo_target.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWarmup = 200;
constexpr std::size_t kMaxSamples = 200000;
const char kPayload[] = "{\n\t\"command\" : \"Increment\",\n\t\"inval\" : 7\n}";
const char kUuid[] = "4f1c2b9e-8d3a-4e57-9b0c-2a6f1d3e5c7b";

class Demo : public VmarkApiDemoTargetImplBase {
 public:
  Demo() : VmarkApiDemoTargetImplBase(nullptr) {}
  vmark_core_status increment(unsigned int in, unsigned int* orig, unsigned int* inc) override {
    *orig = in;
    *inc = in + 1;
    return VMARK_CORE_STATUS_NO_ERROR;
  }
  vmark_core_status delayedEvent(unsigned int, unsigned int) override {
    return VMARK_CORE_STATUS_NO_ERROR;
  }
};

// Runs body in a child process that lives until it is killed.
pid_t Spawn(void (*body)(const std::string&), const std::string& dir) {
  const pid_t pid = fork();
  if (pid == 0) {
    body(dir);
    pause();
    _exit(0);
  }
  return pid;
}

void RunBroker(const std::string&) {
  ::mkdir("/tmp/sockets", 0755);
  vmark::core::IpcBroker::Instance()->Run(false);
  for (;;)
    pause();
}

void RunDemoTarget(const std::string&) {
  auto service = std::make_shared<Demo>();
  VmarkApiDemoTargetRun runner("bench", nullptr, service);
  for (;;)
    pause();
}

std::vector<zmq::message_t> ReceiveAll(zmq::socket_t& socket) {
  std::vector<zmq::message_t> frames;
  do {
    frames.emplace_back();
    (void)socket.recv(frames.back());
  } while (frames.back().more());
  return frames;
}

void SendAll(zmq::socket_t& socket, std::vector<zmq::message_t>& frames) {
  for (std::size_t i = 0; i < frames.size(); ++i)
    socket.send(frames[i],
                i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
}

// A bare forwarder with the broker's routing: commands from the front go to
// the echo with the client's identity as address, responses go back to the
// identity they name.
void RunForwarder(const std::string& dir) {
  zmq::context_t context(1);
  zmq::socket_t front(context, zmq::socket_type::router);
  zmq::socket_t back(context, zmq::socket_type::router);
  front.set(zmq::sockopt::linger, 0);
  back.set(zmq::sockopt::linger, 0);
  front.bind("ipc://" + dir + "/front");
  back.bind("ipc://" + dir + "/back");
  zmq::pollitem_t items[] = {{front.handle(), 0, ZMQ_POLLIN, 0}, {back.handle(), 0, ZMQ_POLLIN, 0}};
  for (;;) {
    zmq::poll(items, 2, std::chrono::milliseconds(-1));
    if (items[0].revents & ZMQ_POLLIN) {
      auto frames = ReceiveAll(front);  // id, "", CMD, address, "", uuid, payload
      if (frames.size() != 7)
        continue;
      std::vector<zmq::message_t> out;
      out.emplace_back("echo", 4);
      out.emplace_back();
      out.push_back(std::move(frames[2]));
      out.push_back(std::move(frames[0]));  // the client's identity as address
      out.push_back(std::move(frames[4]));
      out.push_back(std::move(frames[5]));
      out.push_back(std::move(frames[6]));
      SendAll(back, out);
    }
    if (items[1].revents & ZMQ_POLLIN) {
      auto frames = ReceiveAll(back);  // echo, "", RSP, client id, "", uuid, payload
      if (frames.size() != 7)
        continue;
      std::vector<zmq::message_t> out;
      out.push_back(std::move(frames[3]));
      out.emplace_back();
      out.push_back(std::move(frames[2]));
      out.emplace_back("demo/bench", 10);
      out.push_back(std::move(frames[4]));
      out.push_back(std::move(frames[5]));
      out.push_back(std::move(frames[6]));
      SendAll(front, out);
    }
  }
}

void RunEcho(const std::string& dir) {
  zmq::context_t context(1);
  zmq::socket_t socket(context, zmq::socket_type::dealer);
  socket.set(zmq::sockopt::linger, 0);
  socket.set(zmq::sockopt::routing_id, "echo");
  socket.connect("ipc://" + dir + "/back");
  for (;;) {
    auto frames = ReceiveAll(socket);  // "", CMD, address, "", uuid, payload
    if (frames.size() != 6)
      continue;
    frames[1].rebuild("RSP", 3);
    SendAll(socket, frames);
  }
}

struct Summary {
  double median_us;
  double p99_us;
  std::size_t samples;
};

Summary Summarise(std::vector<double>& samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2],
          samples[std::min(samples.size() - 1, samples.size() * 99 / 100)], samples.size()};
}

// Times the two round trips alternately, one call of each in turn, so that
// both meet the same load on the machine.
template <typename A, typename B>
std::pair<Summary, Summary> MeasureAlternately(A first, B second, double seconds) {
  for (int i = 0; i < kWarmup; ++i) {
    first();
    second();
  }
  std::vector<double> first_samples;
  std::vector<double> second_samples;
  const auto time = [](auto& round_trip) {
    const auto start = Clock::now();
    round_trip();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  };
  const auto end = Clock::now() + std::chrono::duration<double>(2 * seconds);
  while (Clock::now() < end && first_samples.size() < kMaxSamples) {
    first_samples.push_back(time(first));
    second_samples.push_back(time(second));
  }
  return {Summarise(first_samples), Summarise(second_samples)};
}

[[noreturn]] void Fail(const char* text) {
  std::fprintf(stderr, "ipc-roundtrip-bench: %s\n", text);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  if (!(seconds > 0 && seconds <= 60))
    Fail("seconds per measurement must lie in (0, 60]");
  struct stat existing;
  if (::stat("/tmp/sockets/vmark_init_router.ipc", &existing) == 0)
    Fail("a broker's endpoints exist already; run under scripts/isolate");
  char dir_template[] = "/tmp/ipc-bench-XXXXXX";
  if (mkdtemp(dir_template) == nullptr)
    Fail("cannot create a private endpoint directory");
  const std::string dir = dir_template;

  // Children first, before this process has any ZeroMQ thread.
  std::vector<pid_t> children = {Spawn(RunBroker, dir), Spawn(RunDemoTarget, dir),
                                 Spawn(RunForwarder, dir), Spawn(RunEcho, dir)};

  int status = 0;
  Summary generated{};
  Summary bare{};
  Summary fresh{};
  Summary kept{};
  {
    void* initiator = nullptr;
    if (vmark_api_demo_initiator_init(nullptr, &initiator, 0, nullptr) != 0)
      Fail("initiator init failed");
    // The target is served once the broker has learnt it.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    unsigned int major = 0;
    unsigned int minor = 0;
    while (vmark_api_demo___get_target_version___send(initiator, "bench", &major, &minor) != 0) {
      if (Clock::now() > deadline)
        Fail("the demo target did not answer through the broker");
    }
    zmq::context_t context(1);
    zmq::socket_t client(context, zmq::socket_type::dealer);
    client.set(zmq::sockopt::linger, 0);
    client.set(zmq::sockopt::rcvtimeo, 5000);
    client.connect("ipc://" + dir + "/front");
    auto brokered = [&] {
      unsigned int orig = 0;
      unsigned int inc = 0;
      if (vmark_api_demo_increment_send(initiator, "bench", 7, &orig, &inc) != 0 || inc != 8)
        status = 1;
    };
    auto raw = [&] {
      const char* texts[] = {"", "CMD", "demo/bench", "", kUuid, kPayload};
      for (int i = 0; i < 6; ++i)
        client.send(zmq::buffer(texts[i], std::strlen(texts[i])),
                    i < 5 ? zmq::send_flags::sndmore : zmq::send_flags::none);
      if (ReceiveAll(client).size() != 6)
        status = 1;
    };
    // The bare path answers once the echo has connected to the forwarder: a
    // command the forwarder routes before that is dropped.
    client.set(zmq::sockopt::rcvtimeo, 100);
    for (;;) {
      int before = status;
      raw();
      if (status == before)
        break;
      status = before;
      if (Clock::now() > deadline)
        Fail("the bare echo did not answer");
    }
    zmq::pollitem_t late{client.handle(), 0, ZMQ_POLLIN, 0};
    while (zmq::poll(&late, 1, std::chrono::milliseconds(200)) > 0)
      ReceiveAll(client);  // answers to the tries that timed out
    client.set(zmq::sockopt::rcvtimeo, 5000);
    std::tie(generated, bare) = MeasureAlternately(brokered, raw, seconds);
    auto on_fresh = [&] {
      void* own = nullptr;
      if (vmark_api_demo_initiator_init(nullptr, &own, 0, nullptr) != 0) {
        status = 1;
        return;
      }
      unsigned int orig = 0;
      unsigned int inc = 0;
      if (vmark_api_demo_increment_send(own, "bench", 7, &orig, &inc) != 0 || inc != 8)
        status = 1;
      vmark_api_demo_initiator_deinit(own);
    };
    std::tie(kept, fresh) = MeasureAlternately(brokered, on_fresh, seconds);
    vmark_api_demo_initiator_deinit(initiator);
  }
  for (pid_t child : children) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  std::string cleanup = dir + "/front";
  ::unlink(cleanup.c_str());
  cleanup = dir + "/back";
  ::unlink(cleanup.c_str());
  ::rmdir(dir.c_str());

  std::printf("generated _send via broker: median %.1f us, p99 %.1f us (%zu calls)\n",
              generated.median_us, generated.p99_us, generated.samples);
  std::printf("raw zmq dealer-router/router-dealer: median %.1f us, p99 %.1f us (%zu calls)\n",
              bare.median_us, bare.p99_us, bare.samples);
  std::printf("ratio (a)/(b): median %.2f, p99 %.2f\n", generated.median_us / bare.median_us,
              generated.p99_us / bare.p99_us);
  std::printf(
      "(c) on an initiator made and released for the call: median %.1f us, p99 %.1f us "
      "(%zu calls)\n",
      fresh.median_us, fresh.p99_us, fresh.samples);
  std::printf("ratio (c)/(a): median %.2f, p99 %.2f\n", fresh.median_us / kept.median_us,
              fresh.p99_us / kept.p99_us);
  if (status != 0)
    std::fprintf(stderr, "ipc-roundtrip-bench: some round trips failed\n");
  return status;
}
