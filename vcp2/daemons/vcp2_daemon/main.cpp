// vcp2_daemon: the router of the peripheral protocol.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <netinet/in.h>
#include <signal.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "vcp2/message/vcp2_log.h"
#include "vcp2DaemonTransport.h"
#include "vcp2RouteTable.h"
#include "vmark/core/Logging.h"
#include "vmark/core/Status.h"

namespace {

// The handlers only write into this pipe: 's' to stop, 'u' for statistics.
// The main thread does the rest outside the handler.
int g_signalPipe[2] = {-1, -1};

void onSignal(int number) {
  const int saved = errno;
  const char byte = number == SIGUSR1 ? 'u' : 's';
  (void)!::write(g_signalPipe[1], &byte, 1);
  errno = saved;
}

bool IsNumericAddress(const char* text) {
  in6_addr address;
  return ::inet_pton(AF_INET, text, &address) == 1 || ::inet_pton(AF_INET6, text, &address) == 1;
}

void usage() {
  std::printf("Usage: vcp2_daemon [-t] [-a address] [-d spi | ipc | msgq]\n");
  std::printf("       -t: start up with both ipc and TCP activated. Defaults to ipc only\n");
  std::printf("       -a address: TCP on this numeric address only. Defaults to all\n");
  std::printf(
      "       -d spi | -d ipc | -d msgq: disable spi or ipc or msgq (or all) peripherals at "
      "start\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  bool tcp = false;
  bool disableIpc = false;
  bool disableSpi = false;
  bool disableMsgq = false;
  std::string tcpAddress = "*";
  int option;
  while ((option = ::getopt(argc, argv, "a:d:t")) != -1) {
    if (option == 't') {
      tcp = true;
    } else if (option == 'a' && IsNumericAddress(optarg)) {
      tcpAddress = std::strchr(optarg, ':') != nullptr ? std::string("[") + optarg + "]" : optarg;
    } else if (option == 'd' && std::strncmp(optarg, "spi", 3) == 0) {
      disableSpi = true;
    } else if (option == 'd' && std::strncmp(optarg, "ipc", 3) == 0) {
      disableIpc = true;
    } else if (option == 'd' && std::strncmp(optarg, "msgq", 4) == 0) {
      disableMsgq = true;
    } else {
      usage();
      sd_notify(0, "ERRNO=22");
      return 1;
    }
  }

  if (vmark_core_init() != 0) {
    std::fprintf(stderr, "ERROR: vmark_core_init failed\n");
    sd_notify(0, "ERRNO=5");
    return 1;
  }
  void* cookie = nullptr;
  if (vmark_core_logging_init("VCP2_DAEMON", &cookie) != 0) {
    std::fprintf(stderr, "ERROR: vmark_core_logging_init failed\n");
    vmark_core_deinit();
    sd_notify(0, "ERRNO=5");
    return 1;
  }

  if (::pipe2(g_signalPipe, O_CLOEXEC) != 0) {
    vcp2_log(cookie, VCP2_LOG_PRIORITY_ERR, "%s: pipe failed errno %d", "main", errno);
    vmark_core_logging_deinit(cookie);
    vmark_core_deinit();
    sd_notify(0, "ERRNO=5");
    return 1;
  }
  struct sigaction handler {};
  handler.sa_handler = onSignal;
  sigemptyset(&handler.sa_mask);
  handler.sa_flags = 0;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ignore.sa_flags = SA_RESTART;
  struct sigaction savedHup, savedInt, savedTerm, savedUsr1, savedPipe;
  sigaction(SIGHUP, &handler, &savedHup);
  sigaction(SIGINT, &handler, &savedInt);
  sigaction(SIGTERM, &handler, &savedTerm);
  sigaction(SIGUSR1, &handler, &savedUsr1);
  sigaction(SIGPIPE, &ignore, &savedPipe);
  auto restore = [&] {
    sigaction(SIGHUP, &savedHup, nullptr);
    sigaction(SIGINT, &savedInt, nullptr);
    sigaction(SIGTERM, &savedTerm, nullptr);
    sigaction(SIGPIPE, &savedPipe, nullptr);
    sigaction(SIGUSR1, &savedUsr1, nullptr);
  };

  std::unique_ptr<vcp2DaemonTransport> transport;
  try {
    transport = std::make_unique<vcp2DaemonTransport>(cookie, tcp, tcpAddress);
  } catch (const std::exception& e) {
    vcp2_log(cookie, VCP2_LOG_PRIORITY_ERR, "%s: ERROR: new transport failed: %s", "main",
             e.what());
    restore();
    vmark_core_logging_deinit(cookie);
    vmark_core_deinit();
    sd_notify(0, "ERRNO=5");
    return 1;
  }
  transport->start();

  std::unique_ptr<vcp2RouteTable> routeTable;
  try {
    routeTable = std::make_unique<vcp2RouteTable>(cookie);
  } catch (const std::exception& e) {
    vcp2_log(cookie, VCP2_LOG_PRIORITY_ERR, "%s: ERROR: create route table failed: %s", "main",
             e.what());
    transport->stop();
    transport.reset();
    restore();
    vmark_core_logging_deinit(cookie);
    vmark_core_deinit();
    sd_notify(0, "ERRNO=12");
    return 1;
  }
  routeTable->setTransport(transport.get());
  transport->setRouteTable(routeTable.get());
  if (disableIpc) {
    routeTable->enableTransport(false, 0);
  }
  if (disableSpi) {
    routeTable->enableTransport(false, 1);
  }
  if (disableMsgq) {
    routeTable->enableTransport(false, 2);
  }

  sd_notify(0, "READY=1");

  for (;;) {
    char byte;
    const ssize_t got = ::read(g_signalPipe[0], &byte, 1);
    if (got != 1) {
      continue;
    }
    if (byte == 'u') {
      routeTable->logStatistics();
    } else {
      break;
    }
  }

  transport->stop();
  routeTable.reset();
  transport.reset();
  restore();
  vmark_core_logging_deinit(cookie);
  vmark_core_deinit();
  return 0;
}
