#pragma once

// Processes that the tests of the generated API run beside themselves, inside
// scripts/isolate: the broker program on its fixed ipc endpoints and Python
// peers (python3-zmq) that speak the six-frame messages themselves.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace vmark::test {

// Runs the broker program until destruction; Start reports whether it sent
// "READY=1" in time.
class BrokerProcess {
 public:
  BrokerProcess() = default;
  ~BrokerProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (notify_fd_ >= 0)
      ::close(notify_fd_);
    std::filesystem::remove(notify_path_);
  }
  BrokerProcess(const BrokerProcess&) = delete;
  BrokerProcess& operator=(const BrokerProcess&) = delete;

  bool Start(const char* program) {
    notify_path_ = "/tmp/broker-notify-" + std::to_string(::getpid());
    notify_fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, notify_path_.c_str(), sizeof address.sun_path - 1);
    if (notify_fd_ < 0 || ::bind(notify_fd_, reinterpret_cast<sockaddr*>(&address),
                                 sizeof address) != 0)
      return false;
    ::setenv("NOTIFY_SOCKET", notify_path_.c_str(), 1);
    char* argv[] = {const_cast<char*>(program), nullptr};
    const int spawned = ::posix_spawn(&pid_, program, nullptr, nullptr, argv, environ);
    ::unsetenv("NOTIFY_SOCKET");
    if (spawned != 0)
      return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd item{notify_fd_, POLLIN, 0};
      if (::poll(&item, 1, 100) <= 0)
        continue;
      char buffer[256];
      const ssize_t n = ::recv(notify_fd_, buffer, sizeof buffer - 1, 0);
      if (n > 0 && std::string(buffer, static_cast<std::size_t>(n)).find("READY=1") !=
                       std::string::npos)
        return true;
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
  int notify_fd_ = -1;
  std::string notify_path_;
};

// A Python script run by Debian's interpreter (which has python3-zmq), with
// the arguments given; Wait returns its exit status and everything it wrote.
class PythonPeer {
 public:
  PythonPeer(const std::string& script, const std::vector<std::string>& arguments) {
    path_ = "/tmp/peer-" + std::to_string(::getpid()) + "-" + std::to_string(++counter_) + ".py";
    std::ofstream(path_) << script;
    output_path_ = path_ + ".out";
    std::vector<std::string> args = {"/usr/bin/python3", path_};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output_path_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~PythonPeer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove(path_);
    std::filesystem::remove(output_path_);
  }
  PythonPeer(const PythonPeer&) = delete;
  PythonPeer& operator=(const PythonPeer&) = delete;

  // The exit status (-1 when it could not run or was killed) and its output.
  int Wait(std::string* output) {
    int status = 0;
    int result = -1;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status))
      result = WEXITSTATUS(status);
    pid_ = -1;
    std::ifstream in(output_path_);
    output->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return result;
  }

 private:
  static inline int counter_ = 0;
  pid_t pid_ = -1;
  std::string path_;
  std::string output_path_;
};

// The helpers every Python peer starts with: sockets on the broker's ipc
// endpoints, the writer's multi-line JSON layout, and checks that end the
// script with a message.
inline constexpr char kPythonPeerPrelude[] = R"PY(
import json, sys, time, zmq

ctx = zmq.Context()
def sock(kind, endpoint):
    s = ctx.socket(kind)
    s.setsockopt(zmq.LINGER, 0)
    s.setsockopt(zmq.RCVTIMEO, 15000)
    s.connect(endpoint)
    return s

def initiator():
    return sock(zmq.DEALER, "ipc:///tmp/sockets/vmark_init_router.ipc")

def target(address):
    s = sock(zmq.DEALER, "ipc:///tmp/sockets/vmark_targ_router.ipc")
    s.send_multipart([b"", b"RDY", address.encode(), b"", b"", b""])
    return s

def fail(text):
    print(text)
    sys.exit(1)

def expect(actual, wanted, what):
    if actual != wanted:
        fail("%s: got %r, wanted %r" % (what, actual, wanted))

class Obj(list):
    # An ordered JSON object: a list of (name, value) pairs.
    pass

def text_of(value, depth=0):
    # The multi-line layout of the system's JSON writer.
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return "%.20g" % value
    if isinstance(value, str):
        out = '"'
        for c in value:
            if c == '"': out += '\\"'
            elif c == '\\': out += '\\\\'
            elif c == '\b': out += '\\b'
            elif c == '\f': out += '\\f'
            elif c == '\n': out += '\\n'
            elif c == '\r': out += '\\r'
            elif c == '\t': out += '\\t'
            elif ord(c) < 0x20 or ord(c) == 0x7f: out += '\\u%04x' % ord(c)
            else: out += c
        return out + '"'
    if isinstance(value, list) and not isinstance(value, Obj):
        if not value:
            return "[]"
        inner = ",\n".join("\t" * (depth + 1) + text_of(v, depth + 1) for v in value)
        return "[\n" + inner + "\n" + "\t" * depth + "]"
    if not value:
        return "{}"
    inner = ",\n".join("\t" * (depth + 1) + text_of(k) + " : " + text_of(v, depth + 1)
                       for k, v in value)
    return "{\n" + inner + "\n" + "\t" * depth + "}"

def obj(*pairs):
    # An ordered object for text_of: obj(("a", 1), ("b", [True])).
    return Obj(pairs)

counter = [0]
def call(init, address, payload, wait=True):
    # Sends one command; the answer's payload text, or None when none came.
    counter[0] += 1
    uuid = ("00000000-0000-4000-8000-%012d" % counter[0]).encode()
    if isinstance(payload, str):
        payload = payload.encode()
    init.send_multipart([b"", b"CMD", address.encode(), b"", uuid, payload])
    deadline = time.time() + (10 if wait else 1.5)
    while time.time() < deadline:
        if not init.poll(100):
            continue
        frames = init.recv_multipart()
        if frames[4] == uuid:
            return frames[5].decode()
    return None

def wait_for_target(init, address):
    # The broker answers status 4 itself until it has learnt the target.
    deadline = time.time() + 10
    while time.time() < deadline:
        answer = call(init, address, '{"command":"__no_such_command__"}', wait=False)
        if answer is None:
            return
        time.sleep(0.05)
    fail("target %s never became known" % address)
)PY";

}  // namespace vmark::test
