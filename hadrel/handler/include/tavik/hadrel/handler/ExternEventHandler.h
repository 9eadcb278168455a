#pragma once

#include <string>

#include "tavik/hadrel/EventHandler.h"

namespace tavik::core {
class Logger;
}

namespace tavik::hadrel::handler {

// The handler type "Extern", always on: passes every event to outside
// programs as an event block. A program creates a FIFO in kDirectory whose
// name holds the event type it wants, or "hadrel.any" for every event, and
// reads it; the handler writes the block to every entry whose whole path
// matches, with one non-blocking write each. It neither creates nor removes
// the directory or its entries.
//
// Entries are opened without following links, so a link named like an event
// type cannot make the daemon write over another file. An entry that fails
// (a full FIFO, an unwritable file) is logged at error level and the later
// entries still get the event.
//
// Keeps no state between calls: safe on several source threads at once.
class ExternEventHandler : public EventHandler {
 public:
  static constexpr const char* kDirectory = "/var/run/hadrel";

  explicit ExternEventHandler(std::string directory = kDirectory);
  ~ExternEventHandler() override;

  bool IsConfigured() const override { return true; }
  // Never throws.
  void PerformAction(Event& event) override;

  // True when the type, or "hadrel.any", occurs anywhere in the path.
  static bool MatchesFifo(const std::string& path, const std::string& type);
  // Writes the event's block to the path; throws tavik::osa::Exception
  // "FIFO open() failed", "FIFO Write failed" or "FIFO write failed to write
  // all data, wrote: <n> of <length>". The file is closed on every way out.
  void FireToFifo(const std::string& path, const Event& event);

 private:
  tavik::core::Logger* logger_;
  std::string directory_;
};

}  // namespace tavik::hadrel::handler
