#pragma once

#include <cstdint>
#include <string>

namespace analytics::sorvik {

// The service's start and stop (one per process).
class AnalyticsAPI {
 public:
  // Makes the profile manager, serves "sorvik-server" until Stop, then stops
  // the server (waiting for the request in progress) and frees the manager.
  // A server that cannot be bound or started prints "Bind failed..." and
  // ends the service at once. Exceptions of the settings and of the profile
  // manager's construction reach the caller.
  static bool Start();
  // Sets the stop flag and wakes Start; returns at once.
  static bool Stop();

  // The listen backlog for the text of "//backlog": a decimal integer from 1
  // to 65535, else 128.
  static uint16_t Backlog(const std::string& text);
};

// The stop flag: set once the service must stop; it stays set.
void Shutdown();
bool IsShutdown();

}  // namespace analytics::sorvik
