// Test program for the daemon hand-off. Usage: daemon_helper <mode> <marker>
//   release: daemonises, reports READY=1 over NOTIFY_SOCKET, releases its
//            parent, then writes "<pid>" to the marker file and exits 0.
//   die:     daemonises and exits 7 without releasing.
//   crash:   daemonises and is killed by SIGKILL without releasing.
//   otherchild: as release, but first a second child of the starting process
//            dies while the parent waits; that must not end the wait.
//   foreground: Daemon(false); ReleaseParent must do nothing.
#include <signal.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "tavik/osa/Daemon.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    return 2;
  }
  const std::string mode = argv[1];
  const std::string marker = argv[2];
  pid_t other = 0;
  if (mode == "otherchild") {
    other = fork();
    if (other == 0) {
      pause();
      _exit(0);
    }
  }
  try {
    tavik::osa::Daemon daemon(mode != "foreground");
    if (other > 0) {
      // The other child becomes a zombie of the waiting parent, which gets
      // SIGCHLD for it; give the parent's handler time to run before
      // releasing.
      kill(other, SIGKILL);
      const std::string stat = "/proc/" + std::to_string(other) + "/stat";
      for (int i = 0; i < 10000; ++i) {
        std::ifstream in(stat);
        std::string pid_text, name, state;
        if (!(in >> pid_text >> name >> state) || state == "Z") {
          break;
        }
        usleep(1000);
      }
      usleep(100000);
    }
    if (mode == "die") {
      _exit(7);
    }
    if (mode == "crash") {
      raise(SIGKILL);
    }
    sd_notify(0, "READY=1");
    daemon.ReleaseParent();
    char cwd[256] = {};
    if (getcwd(cwd, sizeof(cwd)) == nullptr) {
      return 4;
    }
    std::ofstream(marker) << getpid() << " " << getsid(0) << " " << cwd << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 3;
  }
}
