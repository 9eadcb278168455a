#include "tavik/osa/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tavik/osa/Exception.h"

extern char** environ;

namespace tavik::osa {

namespace {

bool IsPlainWord(const std::string& text) {
  if (text.empty()) {
    return false;
  }
  for (unsigned char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-' || c == '.' || c == '/' || c == ',' || c == ':' ||
                       c == '@' || c == '%' || c == '+' || c == '=';
    if (!plain) {
      return false;
    }
  }
  return true;
}

// Single quotes keep every byte literal; a quote inside is closed, escaped and
// reopened.
std::string ShellQuote(const std::string& text) {
  if (IsPlainWord(text)) {
    return text;
  }
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

class Process::ProcessImpl {
 public:
  std::string command_line;
  bool discard_output = false;
};

Process::Process(const std::string& command_line) : impl_(std::make_unique<ProcessImpl>()) {
  impl_->command_line = command_line;
}

Process::~Process() = default;

Process& Process::AddArgument(const std::string& argument) {
  impl_->command_line += " " + ShellQuote(argument);
  return *this;
}

Process& Process::DiscardOutput() {
  impl_->discard_output = true;
  return *this;
}

const std::string& Process::GetCommandLine() const {
  return impl_->command_line;
}

int Process::Run() {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (impl_->discard_output) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  // The line gets standard input, output and error and nothing else of ours:
  // not every descriptor of the program closes on exec (client sockets, pipes
  // of other libraries), and a child holding a server's socket or a pipe's
  // write end keeps it alive after the program has let go of it.
  if (posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    throw Exception("Failed to launch command line: " + impl_->command_line);
  }
  const char* argv[] = {"sh", "-c", impl_->command_line.c_str(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    throw Exception("Failed to launch command line: " + impl_->command_line);
  }
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) {
    throw Exception("Failed to launch command line: " + impl_->command_line);
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) {
      return 0;
    }
    throw Exception(std::string("Process exited with failure status"));
  }
  if (WIFSIGNALED(status)) {
    throw Exception(std::string("Process was killed by a signal"));
  }
  throw Exception(std::string("WIFSIGNALED and WIFEXITED are both false!"));
}

}  // namespace tavik::osa
