#pragma once

// Runs a daemon under test with its own notify socket, environment and
// captured output (header only; tests inside scripts/isolate).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vcp2::testing {

class DaemonProcess {
 public:
  DaemonProcess() {
    char pattern[] = "/tmp/daemon.XXXXXX";
    dir_ = ::mkdtemp(pattern);
    notify_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir_ + "/notify";
    std::strcpy(address.sun_path, path.c_str());
    if (::bind(notify_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot bind the notify socket");
    }
  }
  ~DaemonProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(notify_);
  }
  DaemonProcess(const DaemonProcess&) = delete;
  DaemonProcess& operator=(const DaemonProcess&) = delete;

  // Starts program with the arguments; extra environment entries replace
  // the test's own.
  void Start(const std::string& program, const std::vector<std::string>& arguments,
             const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const auto equals = entry.find('=');
      env[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    env["NOTIFY_SOCKET"] = dir_ + "/notify";
    for (const auto& [key, value] : extra) {
      env[key] = value;
    }
    std::vector<std::string> env_text;
    for (const auto& [key, value] : env) {
      env_text.push_back(key + "=" + value);
    }
    std::vector<std::string> argv_text = {program};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argv_text)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_text)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = dir_ + "/stdout";
    const std::string err = dir_ + "/stderr";
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      throw std::runtime_error("cannot start " + program);
    }
  }

  // The next notification, or "" after the deadline.
  std::string Notification(std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    pollfd ready{notify_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(deadline.count())) != 1) {
      return "";
    }
    char buffer[256];
    const ssize_t got = ::recv(notify_, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : "";
  }

  // The exit status, or -1 when it does not end in time.
  int Wait(std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    if (pid_ <= 0) {
      return -1;
    }
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }

  // Only a running child: kill(-1) would reach every process.
  void Signal(int number) {
    if (pid_ > 0) {
      ::kill(pid_, number);
    }
  }
  std::string Out() const { return Read(dir_ + "/stdout"); }
  std::string Err() const { return Read(dir_ + "/stderr"); }

 private:
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string dir_;
  int notify_ = -1;
  pid_t pid_ = -1;
};

}  // namespace vcp2::testing

namespace vcp2::testing {

// Polls the condition until it holds; false after the deadline.
template <typename Condition>
bool WaitUntilTrue(Condition condition,
                   std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace vcp2::testing
