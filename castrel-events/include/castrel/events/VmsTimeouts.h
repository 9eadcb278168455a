#pragma once

namespace castrel::events {

// Limits of every call to the VMS services, in seconds. A call that runs
// into one fails like any other failed call.
struct VmsTimeouts {
  int connect_seconds = 10;
  int send_seconds = 30;
  int receive_seconds = 30;
};

// The limits in force; tests shorten them before any call is made.
VmsTimeouts GetVmsTimeouts();
void SetVmsTimeouts(const VmsTimeouts& timeouts);

}  // namespace castrel::events
