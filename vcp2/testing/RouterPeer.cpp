#include "RouterPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vcp2::testing {

namespace {

// Reads the child's first line (its "READY") within the deadline.
bool ReadReady(int fd, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  std::string line;
  while (std::chrono::steady_clock::now() < end) {
    pollfd item{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (::poll(&item, 1, static_cast<int>(left.count()) + 1) <= 0) {
      continue;
    }
    char c;
    const ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) {
      return false;
    }
    if (c == '\n') {
      return line == "READY";
    }
    line += c;
  }
  return false;
}

}  // namespace

std::string PeerScript() {
  return std::string(TAVIK_SOURCE_DIR) + "/vcp2/testing/vcp2_router_peer.py";
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

RouterPeer::RouterPeer(bool tcp)
    : control_endpoint_("ipc:///tmp/vcp2-peer-control-" + std::to_string(::getpid()) + "-" +
                        std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".ipc") {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  const std::string python = TAVIK_PYTHON;
  const std::string script = PeerScript();
  std::vector<const char*> argv = {python.c_str(), script.c_str(), "--control",
                                   control_endpoint_.c_str()};
  if (tcp) {
    argv.push_back("--tcp");
  }
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) {
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  }
  if (pid_ == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::execv(argv[0], const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  const bool ready = ReadReady(pipe_fds[0], std::chrono::seconds(20));
  ::close(pipe_fds[0]);
  if (!ready) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("the router peer did not start");
  }
  control_ = std::make_unique<zmq::socket_t>(context_, zmq::socket_type::req);
  control_->set(zmq::sockopt::linger, 0);
  control_->connect(control_endpoint_);
}

RouterPeer::~RouterPeer() {
  try {
    Call({{"op", "stop"}});
  } catch (...) {
  }
  control_.reset();
  // The peer ends its loop within its poll period; a hung one is killed.
  for (int i = 0; i < 400; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

nlohmann::json RouterPeer::Call(const nlohmann::json& request) {
  const std::string text = request.dump();
  control_->send(zmq::buffer(text), zmq::send_flags::none);
  zmq::message_t reply;
  if (!control_->recv(reply, zmq::recv_flags::none)) {
    throw std::runtime_error("no reply from the router peer");
  }
  return nlohmann::json::parse(reply.to_string());
}

void RouterPeer::Peripheral(int address, const nlohmann::json& answers, bool hold) {
  Call({{"op", "peripheral"}, {"address", address}, {"answers", answers}, {"hold", hold}});
}

int RouterPeer::Release(int address, bool reverse) {
  return Call({{"op", "release"}, {"address", address}, {"order", reverse ? "reverse" : "fifo"}})
      .get<int>();
}

int RouterPeer::Event(int address, int id, const std::vector<int>& payload, std::uint32_t uuid) {
  return Call({{"op", "event"},
               {"address", address},
               {"id", id},
               {"payload", payload},
               {"uuid", uuid}})
      .get<int>();
}

nlohmann::json RouterPeer::Received() {
  return Call({{"op", "received"}});
}

}  // namespace vcp2::testing
