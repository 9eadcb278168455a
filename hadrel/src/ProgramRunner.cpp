#include "tavik/hadrel/ProgramRunner.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "tavik/core/Logger.h"

extern char** environ;

namespace tavik::hadrel {
namespace {

// The executable file for the name: the name itself when it holds a "/",
// else the first match in PATH; empty when none.
std::string FindProgram(const std::string& name) {
  if (name.empty()) {
    return {};
  }
  if (name.find('/') != std::string::npos) {
    return name;
  }
  const char* path = getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = dirs.find(':', start);
    const std::string dir =
        dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (end == std::string::npos) {
      return {};
    }
    start = end + 1;
  }
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

}  // namespace

ProgramRunner::Result ProgramRunner::Run(const std::vector<std::string>& argv,
                                         const std::string* input, std::size_t output_limit) {
  Result result;
  if (argv.empty()) {
    return result;
  }
  const std::string program = FindProgram(argv[0]);
  if (program.empty()) {
    return result;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);

  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  if (input != nullptr && pipe2(in_pipe, O_CLOEXEC) != 0) {
    return result;
  }
  if (output_limit > 0 && pipe2(out_pipe, O_CLOEXEC) != 0) {
    CloseIfOpen(in_pipe[0]);
    CloseIfOpen(in_pipe[1]);
    return result;
  }
  const int null_fd = input == nullptr ? open("/dev/null", O_RDONLY | O_CLOEXEC) : -1;
  if (input != nullptr) {
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
  }

  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
      sigaction(sig, &action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int stdin_fd = input != nullptr ? in_pipe[0] : null_fd;
    if (stdin_fd < 0 || dup2(stdin_fd, 0) < 0) {
      _exit(127);
    }
    if (output_limit > 0 && dup2(out_pipe[1], 1) < 0) {
      _exit(127);
    }
    syscall(SYS_close_range, 3U, ~0U, 0U);
    execve(program.c_str(), args.data(), environ);
    _exit(127);
  }
  CloseIfOpen(in_pipe[0]);
  CloseIfOpen(out_pipe[1]);
  if (null_fd >= 0) {
    close(null_fd);
  }
  if (pid < 0) {
    CloseIfOpen(in_pipe[1]);
    CloseIfOpen(out_pipe[0]);
    return result;
  }

  std::size_t written = 0;
  if (in_pipe[1] >= 0) {
    if (input->empty()) {
      CloseIfOpen(in_pipe[1]);
    } else {
      fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
    }
  }
  while (in_pipe[1] >= 0 || out_pipe[0] >= 0) {
    pollfd fds[2];
    nfds_t count = 0;
    if (in_pipe[1] >= 0) {
      fds[count++] = {in_pipe[1], POLLOUT, 0};
    }
    if (out_pipe[0] >= 0) {
      fds[count++] = {out_pipe[0], POLLIN, 0};
    }
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) {
        continue;
      }
      if (fds[i].fd == in_pipe[1]) {
        const ssize_t n = write(in_pipe[1], input->data() + written, input->size() - written);
        if (n > 0) {
          written += static_cast<std::size_t>(n);
        }
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input->size()) {
          CloseIfOpen(in_pipe[1]);
        }
      } else {
        char buffer[4096];
        const ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
        if (n > 0) {
          const std::size_t room = output_limit - result.output.size();
          result.output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          CloseIfOpen(out_pipe[0]);
        }
      }
    }
  }
  CloseIfOpen(in_pipe[1]);
  CloseIfOpen(out_pipe[0]);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return result;
    }
  }
  result.started = true;
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

bool ProgramRunner::CheckResult(const tavik::core::Logger& logger, const std::string& program,
                                const Result& result) {
  if (!result.started) {
    logger.Warning("%s could not be started", program.c_str());
    return false;
  }
  if (result.signal != 0) {
    logger.Warning("%s ended by signal %d", program.c_str(), result.signal);
    return false;
  }
  if (result.exit_status != 0) {
    logger.Warning("%s exited with status %d", program.c_str(), result.exit_status);
    return false;
  }
  return true;
}

}  // namespace tavik::hadrel
