#include "netsetd/Command.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>

extern char** environ;

namespace netsetd {
namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = fd;
  }

 private:
  int fd_;
};

std::vector<char*> Argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  out.reserve(argv.size() + 1);
  for (const std::string& a : argv) {
    out.push_back(const_cast<char*>(a.c_str()));
  }
  out.push_back(nullptr);
  return out;
}

int Status(int status) {
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status)) {
    return 128 + WTERMSIG(status);
  }
  return -1;
}

// The children of start_background not yet reaped. Only these are waited for,
// so a caller's own children are never taken from it.
std::set<pid_t>& Background() {
  static std::set<pid_t> pids;
  return pids;
}

bool ReapOne(pid_t pid) {
  int status = 0;
  const pid_t rc = ::waitpid(pid, &status, WNOHANG);
  if (rc == pid || (rc < 0 && errno == ECHILD)) {
    Background().erase(pid);
    return true;
  }
  return false;
}

std::optional<pid_t> ReadPid(const char* path) {
  std::ifstream in(path);
  if (!in) {
    return std::nullopt;
  }
  // A pid file holds a short line; more is not a pid file.
  std::string text(64, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return parse_pid_text(text);
}

std::string FirstLine(const std::string& path, char separator) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  std::getline(in, text, separator);
  return text;
}

}  // namespace

std::optional<pid_t> parse_pid_text(const std::string& text) {
  constexpr long kMaxPid = 4194304;
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    return std::nullopt;
  }
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  long value = 0;
  for (std::size_t i = first; i <= last; ++i) {
    if (text[i] < '0' || text[i] > '9') {
      return std::nullopt;
    }
    value = value * 10 + (text[i] - '0');
    if (value > kMaxPid) {
      return std::nullopt;
    }
  }
  // 0 and negative ids would signal process groups or every process.
  if (value <= 0) {
    return std::nullopt;
  }
  return static_cast<pid_t>(value);
}

int run_command(const std::vector<std::string>& argv, const CommandOptions& options) {
  if (argv.empty()) {
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  Fd read_end;
  Fd write_end;
  if (options.output != nullptr) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return -1;
    }
    read_end.Reset(fds[0]);
    write_end.Reset(fds[1]);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), 1);
  } else if (options.discard_stdout) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (options.discard_stderr) {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(
      &actions, 0, options.input_file != nullptr ? options.input_file : "/dev/null", O_RDONLY, 0);
  std::vector<char*> args = Argv(argv);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  write_end.Reset();
  if (rc != 0) {
    return -1;
  }
  if (options.output != nullptr) {
    options.output->clear();
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::read(read_end.get(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        break;
      }
      const std::size_t room = options.output_limit > options.output->size()
                                   ? options.output_limit - options.output->size()
                                   : 0;
      options.output->append(chunk, std::min(room, static_cast<std::size_t>(n)));
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  return Status(status);
}

pid_t start_background(const std::vector<std::string>& argv) {
  if (argv.empty()) {
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args = Argv(argv);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    return -1;
  }
  Background().insert(pid);
  return pid;
}

void reap_children() {
  const std::set<pid_t> pids = Background();
  for (pid_t pid : pids) {
    ReapOne(pid);
  }
}

int kill_from_pid_file(const char* path, int signal_number) {
  const std::optional<pid_t> pid = ReadPid(path);
  if (!pid || ::kill(*pid, signal_number) != 0) {
    return 1;
  }
  if (Background().count(*pid) != 0) {
    // Our own client: wait for it to go, so a new one never meets the old.
    for (int i = 0; i < 100 && !ReapOne(*pid); ++i) {
      const timespec pause{0, 10 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
    }
  }
  return 0;
}

std::vector<pid_t> find_processes(const char* name, bool single) {
  std::vector<pid_t> found;
  if (name == nullptr || *name == '\0') {
    return found;
  }
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) {
    return found;
  }
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == self) {
      continue;
    }
    const std::string dir = std::string("/proc/") + entry->d_name;
    // An ended process that is not yet reaped takes no signal any more.
    const std::string stat = FirstLine(dir + "/stat", '\n');
    const std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z' ||
        stat[paren + 2] == 'X') {
      continue;
    }
    // The kernel keeps 15 characters of the command name.
    const std::string comm = FirstLine(dir + "/comm", '\n');
    std::string first = FirstLine(dir + "/cmdline", '\0');
    const std::size_t slash = first.rfind('/');
    if (slash != std::string::npos) {
      first.erase(0, slash + 1);
    }
    const std::string wanted(name);
    if ((!comm.empty() && comm == wanted.substr(0, 15)) || first == wanted) {
      found.push_back(static_cast<pid_t>(pid));
    }
  }
  ::closedir(proc);
  std::sort(found.begin(), found.end());
  if (single && found.size() > 1) {
    found.resize(1);
  }
  return found;
}

int signal_processes(const char* name, int signal_number, bool single) {
  const std::vector<pid_t> pids = find_processes(name, single);
  int rc = pids.empty() ? 1 : 0;
  for (pid_t pid : pids) {
    if (::kill(pid, signal_number) != 0) {
      rc = 1;
    }
  }
  return rc;
}

std::string command_text(const std::vector<std::string>& argv) {
  std::string text;
  for (const std::string& a : argv) {
    if (!text.empty()) {
      text += ' ';
    }
    text += a;
  }
  return text;
}

}  // namespace netsetd
