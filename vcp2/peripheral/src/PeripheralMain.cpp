#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "vcp2/message/vcp2_log.h"
#include "vcp2/peripheral/vcp2PeripheralMain.h"
#include "vcp2/transport/vcp2_transport.h"
#include "vmark/core/Logging.h"
#include "vmark/core/Status.h"

namespace {

// The program's state: one peripheral program per process.
const char* g_name = "vcp2_peripheral_unknown";
void* g_logCookie = nullptr;
const uint16_t* g_addresses = nullptr;
vcp2PeripheralMain* g_main = nullptr;

// The stop signal only writes into this pipe, which ends the main thread's
// wait: write(2) is safe in a signal handler, whichever thread it lands on.
int g_stopPipe[2] = {-1, -1};

void stopHandler(int) {
  const int saved = errno;
  const char byte = 's';
  (void)!::write(g_stopPipe[1], &byte, 1);
  errno = saved;
}

void notify(const char* state) {
  sd_notify(0, state);
}

void _commandCallback(void* transport, vcp2_message* frame) {
  if (frame == nullptr) {
    return;
  }
  vcp2_log(g_logCookie, VCP2_LOG_PRIORITY_DEBUG, "%s:%s MESSAGE RECEIVE", g_name,
           "_commandCallback");
  vcp2_log_message(g_logCookie, VCP2_LOG_PRIORITY_DEBUG, frame);
  for (const uint16_t* address = g_addresses; address != nullptr && *address != 0; ++address) {
    if (*address == frame->route.peripheral_address) {
      g_main->commandReceived(frame);
      return;
    }
  }
  vcp2_log(g_logCookie, VCP2_LOG_PRIORITY_ERR, "%s:%s: command for unknown peripheral 0x%04X",
           g_name, "_commandCallback", frame->route.peripheral_address);
  vcp2_log_message(g_logCookie, VCP2_LOG_PRIORITY_ERR, frame);
  vcp2_message error;
  vcp2_common_initialize_unknown_peripheral_error(frame, &error, frame->route.peripheral_address);
  vcp2_transport_peripheral_send_message(transport, &error);
}

void endCore(void* transport) {
  if (transport != nullptr) {
    vcp2_transport_peripheral_deinit(transport);
  }
  vmark_core_logging_deinit(g_logCookie);
  vmark_core_deinit();
}

}  // namespace

vcp2PeripheralMain::~vcp2PeripheralMain() = default;

bool vcp2PeripheralMain::exitAfterInit() {
  return false;
}

void vcp2PeripheralMain::stopping() {}

int vcp2_peripheral_main(int argc, char** argv, const char* name, const uint16_t* addresses,
                         vcp2PeripheralMain* main) {
  if (name == nullptr || addresses == nullptr || main == nullptr) {
    std::fprintf(stderr, "ERROR: invalid arguments\n");
    notify("ERRNO=22");
    return 1;
  }
  g_name = name;
  std::string identity(name);
  for (char& c : identity) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  g_addresses = addresses;
  g_main = main;

  const char* url = nullptr;
  optind = 1;
  int option;
  while ((option = ::getopt(argc, argv, "u:")) != -1) {
    if (option == 'u') {
      url = optarg;
    } else {
      std::printf("Usage: %s [-u URL]\n", name);
      std::printf(
          "       -u URL: connect to vcp2 daemon at URL (tcp://ipaddr).  Defaults to local vcp2 "
          "daemon\n");
      std::fflush(stdout);
      notify("ERRNO=22");
      return 1;
    }
  }

  if (vmark_core_init() != 0) {
    std::fprintf(stderr, "ERROR: vmark_core_init failed\n");
    notify("ERRNO=5");
    return 1;
  }
  g_logCookie = nullptr;
  if (vmark_core_logging_init(identity.c_str(), &g_logCookie) != 0) {
    std::fprintf(stderr, "ERROR: vmark_core_logging_init failed\n");
    vmark_core_deinit();
    notify("ERRNO=5");
    return 1;
  }
  void* transport = nullptr;
  if (vcp2_transport_peripheral_init(url, g_logCookie, _commandCallback, &transport) != 0) {
    std::fprintf(stderr, "ERROR: vcp2_transport_peripheral_init failed\n");
    vcp2_log(g_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: vcp2_transport_peripheral_init failed",
             "vcp2_peripheral_main");
    endCore(nullptr);
    notify("ERRNO=5");
    return 1;
  }
  if (!main->init(g_logCookie, transport)) {
    std::fprintf(stderr, "ERROR: peripheral init failed\n");
    vcp2_log(g_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: peripheral init failed",
             "vcp2_peripheral_main");
    endCore(transport);
    notify("ERRNO=5");
    return 1;
  }
  if (main->exitAfterInit()) {
    std::fprintf(stderr, "Shutting down without error\n");
    vcp2_log(g_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: Shutting down without error",
             "vcp2_peripheral_main");
    main->stopping();
    endCore(transport);
    notify("READY=1");
    return 0;
  }
  for (const uint16_t* address = addresses; *address != 0; ++address) {
    if (vcp2_transport_peripheral_register(transport, *address) != 0) {
      std::fprintf(stderr, "ERROR: vcp2_transport_peripheral_register address %u failed\n",
                   static_cast<unsigned>(*address));
      vcp2_log(g_logCookie, VCP2_LOG_PRIORITY_ERR,
               "%s: vcp2_transport_peripheral_register address 0x%04X failed",
               "vcp2_peripheral_main", static_cast<unsigned>(*address));
      main->stopping();
      endCore(transport);
      notify("ERRNO=5");
      return 1;
    }
  }

  if (::pipe2(g_stopPipe, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "ERROR: pipe failed\n");
    main->stopping();
    endCore(transport);
    notify("ERRNO=5");
    return 1;
  }
  struct sigaction stop {};
  stop.sa_handler = stopHandler;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = 0;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ignore.sa_flags = SA_RESTART;
  struct sigaction savedHup, savedInt, savedTerm, savedPipe;
  sigaction(SIGHUP, &stop, &savedHup);
  sigaction(SIGINT, &stop, &savedInt);
  sigaction(SIGTERM, &stop, &savedTerm);
  sigaction(SIGPIPE, &ignore, &savedPipe);

  notify("READY=1");

  char byte;
  while (::read(g_stopPipe[0], &byte, 1) != 1) {
  }

  sigaction(SIGHUP, &savedHup, nullptr);
  sigaction(SIGINT, &savedInt, nullptr);
  sigaction(SIGTERM, &savedTerm, nullptr);
  sigaction(SIGPIPE, &savedPipe, nullptr);
  ::close(g_stopPipe[0]);
  ::close(g_stopPipe[1]);
  g_stopPipe[0] = g_stopPipe[1] = -1;
  main->stopping();
  vcp2_transport_peripheral_deinit(transport);
  vmark_core_logging_deinit(g_logCookie);
  vmark_core_deinit();
  return 0;
}
