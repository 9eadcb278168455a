#include "tavik/osa/Daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "tavik/osa/Exception.h"

namespace tavik::osa {

namespace {

Daemon* g_daemon = nullptr;
// Shared between the parent and its SIGCHLD handler.
volatile sig_atomic_t g_semaphore_id = -1;
volatile sig_atomic_t g_child_pid = 0;
volatile sig_atomic_t g_child_died = 0;  // the child ended without releasing
volatile sig_atomic_t g_child_status = 0;

// Parent side. A child that ends before it has released the semaphore would
// leave the parent waiting forever, so the handler ends the wait itself and
// notes that the child did not release. Only the daemon child counts: other
// children of the process are left alone.
void OnChildSignal(int) {
  const int saved_errno = errno;
  const int id = g_semaphore_id;
  const pid_t child = g_child_pid;
  int status = 0;
  if (id >= 0 && child > 0 && waitpid(child, &status, WNOHANG) == child) {
    // A dead child can release no more, so the value is final.
    if (semctl(id, 0, GETVAL) > 0) {
      g_child_status = status;
      g_child_died = 1;
      struct sembuf op = {0, -1, IPC_NOWAIT};
      semop(id, &op, 1);
    }
  }
  errno = saved_errno;
}

[[noreturn]] void ParentWaitAndExit(int semaphore_id) {
  struct sembuf wait_zero = {0, 0, 0};
  while (semop(semaphore_id, &wait_zero, 1) != 0) {
    if (errno != EINTR) {
      throw Exception(std::string("tavik::osa::Daemon: parent could not sleep on semaphore"));
    }
  }
  semctl(semaphore_id, 0, IPC_RMID);
  if (!g_child_died) {
    std::exit(0);
  }
  const int status = g_child_status;
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    std::exit(WEXITSTATUS(status));
  }
  std::exit(1);
}

}  // namespace

Daemon::Daemon(bool daemonise) : daemonise_(daemonise) {
  if (!daemonise_) {
    return;
  }
  semaphore_id_ = semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
  if (semaphore_id_ < 0) {
    throw Exception(std::string("tavik::osa::Daemon: could not obtain semaphore"));
  }
  if (semctl(semaphore_id_, 0, SETVAL, 1) != 0) {
    semctl(semaphore_id_, 0, IPC_RMID);
    throw Exception(std::string("tavik::osa::Daemon: could not initialize semaphore"));
  }
  g_daemon = this;
  g_semaphore_id = semaphore_id_;
  g_child_died = 0;

  // The handler is in place, and SIGCHLD blocked, before the fork: a child
  // that dies at once is seen only after the parent knows its pid. The child
  // puts both back.
  struct sigaction action = {};
  struct sigaction previous = {};
  action.sa_handler = OnChildSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_NOCLDSTOP;
  sigaction(SIGCHLD, &action, &previous);
  sigset_t chld;
  sigset_t previous_mask;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_BLOCK, &chld, &previous_mask);

  const pid_t pid = fork();
  if (pid < 0) {
    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
    sigaction(SIGCHLD, &previous, nullptr);
    semctl(semaphore_id_, 0, IPC_RMID);
    g_daemon = nullptr;
    g_semaphore_id = -1;
    throw Exception(std::string("tavik::osa::Daemon: could not fork"));
  }
  if (pid > 0) {
    g_child_pid = pid;
    // Unblocked even when the program had it blocked: the wait depends on it.
    sigprocmask(SIG_UNBLOCK, &chld, nullptr);
    ParentWaitAndExit(semaphore_id_);
  }

  sigaction(SIGCHLD, &previous, nullptr);
  sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
  g_semaphore_id = -1;
  umask(0);
  setsid();
  if (chdir("/") != 0) {
    // Staying in the starter's directory is harmless.
  }
  close(STDIN_FILENO);
  open("/dev/null", O_RDONLY);
}

Daemon::~Daemon() {
  if (g_daemon == this) {
    g_daemon = nullptr;
  }
}

void Daemon::ReleaseParent() {
  if (!daemonise_) {
    return;
  }
  struct sembuf op = {0, -1, IPC_NOWAIT};
  if (semop(semaphore_id_, &op, 1) != 0) {
    throw Exception(std::string("tavik::osa::Daemon: child could not release semaphore"));
  }
}

}  // namespace tavik::osa
