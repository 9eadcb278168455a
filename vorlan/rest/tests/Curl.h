#pragma once

// Test support: one HTTP request with curl over the REST server's local
// socket, and its answer split into code, headers and body.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace tavik::vorlan::rest::testing {

struct Answer {
  int code = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  bool Has(const std::string& name) const { return headers.count(name) != 0; }
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// Everything the program writes to standard output.
inline std::string RunProgram(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  if (rc == 0) {
    char chunk[4096];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0)
      out.append(chunk, static_cast<size_t>(n));
    waitpid(pid, nullptr, 0);
  }
  close(fds[0]);
  return out;
}

// `method` to http://camera<target> on /tmp/sockets/<socket>, with extra curl
// arguments (headers, body).
inline Answer Curl(const std::string& socket, const std::string& method, const std::string& target,
                   const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv{
      "curl", "-sS", "-i", "--max-time", "30", "--unix-socket", "/tmp/sockets/" + socket};
  if (method == "HEAD")
    argv.push_back("-I");
  else
    argv.insert(argv.end(), {"-X", method});
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back("http://camera" + target);
  const std::string out = RunProgram(argv);
  Answer answer;
  const std::size_t split = out.find("\r\n\r\n");
  const std::string head = out.substr(0, split);
  answer.body = split == std::string::npos ? "" : out.substr(split + 4);
  std::size_t at = head.find("\r\n");
  const std::string status = head.substr(0, at);
  if (status.size() > 12)
    answer.code = std::stoi(status.substr(9, 3));
  while (at != std::string::npos) {
    const std::size_t next = head.find("\r\n", at + 2);
    const std::string line = head.substr(at + 2, next == std::string::npos ? next : next - at - 2);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::size_t value = colon + 1;
      while (value < line.size() && line[value] == ' ')
        ++value;
      answer.headers[name] = line.substr(value);
    }
    at = next;
  }
  return answer;
}

}  // namespace tavik::vorlan::rest::testing
