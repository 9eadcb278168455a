#pragma once

// Test support of the event compatibility library: a log recorder, a
// temporary directory, files and shell commands.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tavik/core/ILogAppender.h"
#include "tavik/core/Logger.h"

namespace castrel::testing {

// Records every line of the process's loggers while it exists.
class LogRecorder : public tavik::core::ILogAppender {
 public:
  LogRecorder() {
    tavik::core::Logger::SetLevelDefault(tavik::core::Logger::kTrace, true);
    tavik::core::Logger::AddAppender(this, false);
  }
  ~LogRecorder() override { tavik::core::Logger::RemoveAppender(this); }

  void AppendV(tavik::core::Logger::LogLevel level, const char* /*thread_name*/,
               const char* /*logger_name*/, const char* format, va_list args) const override
      __attribute__((format(printf, 5, 0))) {
    char buffer[8192];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back({level, buffer});
  }

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [level, text] : lines_)
      out.push_back(text);
    return out;
  }
  std::vector<std::string> At(tavik::core::Logger::LogLevel level) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [l, text] : lines_)
      if (l == level)
        out.push_back(text);
    return out;
  }
  bool Contains(const std::string& text) const {
    for (const auto& line : Lines())
      if (line.find(text) != std::string::npos)
        return true;
    return false;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::pair<tavik::core::Logger::LogLevel, std::string>> lines_;
};

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "castrel-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The standard output of `sh -c command`, without its last line feed.
inline std::string RunCommand(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    throw std::runtime_error("popen");
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, n);
  pclose(pipe);
  if (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

// A callback peer on 127.0.0.1: accepts connections and keeps what each
// one sent until it closed.
class Callback {
 public:
  Callback() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    listen(fd_, 16);
  }
  ~Callback() { close(fd_); }
  int port() const { return port_; }
  // The next message, "" when none came within the limit.
  std::string Next(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(limit.count())) <= 0)
      return "";
    const int c = accept(fd_, nullptr, nullptr);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(c, buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<std::size_t>(n));
    close(c);
    return text;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace castrel::testing
