#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tavik/hadrel/HadrelEnv.h"
#include "tavik/osa/Mutex.h"

namespace tavik::core {
class IniFile;
class Logger;
}  // namespace tavik::core

namespace tavik::hadrel {

class EventHandler;
class EventSource;
class HandlerRegistry;

// Turns the daemon's settings into running event sources and handlers. Every
// Configure stops and destroys what the one before built, then loads the
// event server ("Applications/hadrel/Server", "Type" = "Pipe"), the message
// bus source ("Applications/hadrel/MsgBus"), the "Events/Source#N" sources,
// the "Events/Handler#N" handlers (each attached to the sources its
// "SourceIds" subgroup names), and the always-on handlers (attached to every
// source), and starts every source. One failing entry is logged and skipped.
//
// The monitor owns its sources and every handler it creates, the always-on
// ones included, and destroys the handlers after the sources that refer to
// them. The environment (bus connection and shared components) lives as long
// as the monitor. Every operation holds "EventMonitor::StructLock".
class EventMonitor {
 public:
  static constexpr const char* kServerId = "Applications/hadrel/Server";
  static constexpr const char* kMsgBusId = "Applications/hadrel/MsgBus";

  // Opens the bus connection: throws when the bus cannot be reached.
  explicit EventMonitor(HandlerRegistry* registry);
  virtual ~EventMonitor();
  EventMonitor(const EventMonitor&) = delete;
  EventMonitor& operator=(const EventMonitor&) = delete;

  // Rebuilds and starts everything. What escapes comes from stopping or
  // starting a source or from the bus start.
  void Configure(const tavik::core::IniFile& ini);

  void LoadServers(const tavik::core::IniFile& ini);
  virtual void LoadSources(const tavik::core::IniFile& ini);
  virtual void LoadHandlers(const tavik::core::IniFile& ini);
  void LoadExternalHandler(const tavik::core::IniFile& ini);
  void StopSources();
  // Destroys every source, then every handler.
  void ClearSources();
  void StartSources();
  void AddHandlerToAllSources(const std::string& type_name, EventHandler* handler);

  // The sources by id (for inspection; valid until the next Configure).
  std::vector<std::pair<std::string, EventSource*>> GetSources();
  HadrelEnv& GetEnv() { return env_; }

 private:
  tavik::core::Logger* logger_;
  tavik::osa::Mutex struct_lock_;
  HadrelEnv env_;
  // Destroyed after the sources, which refer to them.
  std::vector<std::unique_ptr<EventHandler>> handlers_;
  std::map<std::string, std::unique_ptr<EventSource>> sources_;
  HandlerRegistry* registry_;
};

}  // namespace tavik::hadrel
