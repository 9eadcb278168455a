#pragma once

namespace castrel::events {

// Asks the host to announce the device again, after its description changed.
class ICastrelEventsCommander {
 public:
  virtual ~ICastrelEventsCommander() = default;
  virtual void Readvertise() = 0;
};

}  // namespace castrel::events
