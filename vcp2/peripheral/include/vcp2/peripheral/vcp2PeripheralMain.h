#pragma once

// The main object of a peripheral program and the program's whole life.

#include <cstdint>

#include "vcp2/message/vcp2_frame.h"

class vcp2PeripheralMain {
 public:
  virtual ~vcp2PeripheralMain();
  // Creates the program's peripherals with the log cookie and the transport
  // handle and prepares the hardware; false when the program cannot run.
  virtual bool init(void* logCookie, void* transport) = 0;
  // Asked once after a successful init; true ends the program at once
  // without error. The base answers false.
  virtual bool exitAfterInit();
  // Every command frame for one of the registered addresses, on the
  // transport's poll thread: forward it to the peripheral of that address.
  virtual void commandReceived(vcp2_message* frame) = 0;
  // Called once on the main thread when the program ends after a successful
  // init, while the transport and logging are still up: stop every thread
  // that sends or logs on its own (watch threads), since both are released
  // right after. Commands may still arrive meanwhile. The base does nothing.
  virtual void stopping();
};

// Runs a peripheral program: option -u URL, core and logging start-up (the
// upper-case name is the logging identity), the peripheral-side transport,
// init, registration of the addresses (a list ended by 0), "READY=1", the
// wait for SIGHUP, SIGINT or SIGTERM and the orderly end. Returns the exit
// code: 0 after a signal (or when exitAfterInit asks), 1 after a start
// failure ("ERRNO=22" for bad arguments or options, "ERRNO=5" otherwise).
// main stays the caller's and must outlive the call; no frame reaches it
// after the return.
int vcp2_peripheral_main(int argc, char** argv, const char* name, const uint16_t* addresses,
                         vcp2PeripheralMain* main);
