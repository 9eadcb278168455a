#pragma once

#include <istream>
#include <map>
#include <ostream>
#include <string>

#include "tavik/osa/Mutex.h"
#include "tavik/settings/IChangeCallback.h"
#include "tavik/settings/common/ServerEnv.h"

namespace tavik::core {
class Logger;
}

namespace tavik::settings::server {

class ISettingsSerializer;

// Serves one connection of the settings line protocol over a pair of
// streams: reads command lines and their blocks from `in`, runs them against
// the settings manager, writes replies to `out`, and, as a subscriber, writes
// "async change" notices for the groups the peer subscribed to.
//
// Run is called once, on the thread that owns the connection. OnChange runs
// on whichever thread changed the settings. One output lock keeps every
// reply and every notice whole on `out`; it is taken after the settings
// manager's dispatcher lock and before its settings read lock. Streams and
// managers are not owned.
//
// A write that fails (a peer that stopped reading, when the stream bounds its
// sends) leaves `out` bad: later replies and notices to this peer are dropped
// at once instead of holding up the changing thread.
class ClientHandler : public IChangeCallback {
 public:
  // Command operation: reads the rest of the command line from `args`.
  using Operation = void (ClientHandler::*)(std::istream& args);

  // The process-wide command table, built on first use and never freed.
  class MsgDispatcher {
   public:
    static MsgDispatcher* Instance();
    // Null for a word that is not a command.
    Operation Find(const std::string& word) const;
    core::Logger* GetLogger() const { return logger_; }

    static MsgDispatcher* s_pInstance;

   private:
    MsgDispatcher();
    core::Logger* logger_;
    std::map<std::string, Operation> table_;
  };

  ClientHandler(ServerEnv* env, std::istream* in, std::ostream* out);
  // Unsubscribes (waiting for a notice another thread is writing to it).
  ~ClientHandler() override;
  ClientHandler(const ClientHandler&) = delete;
  ClientHandler& operator=(const ClientHandler&) = delete;

  // The command loop: returns after "quit" or when a command line cannot be
  // read. Exceptions of a command (an unreadable body, a store failure) leave
  // Run without a reply; the subscriptions are dropped either way.
  void Run();
  void OnChange(const GroupNameCollection& groups, const core::IniFile& settings) override;

  void Quit(std::istream& args);
  void Dump(std::istream& args);
  void Merge(std::istream& args);
  void TestAndMerge(std::istream& args);
  void Subscribe(std::istream& args);
  void GetSections(std::istream& args);
  void Overwrite(std::istream& args);
  void ChangeSerialization(std::istream& args);
  void RestoreDefaults(std::istream& args);
  void Info(std::istream& args);

 private:
  // Writes `text` whole and flushes, under the output lock.
  void WriteLocked(const std::string& text);

  core::Logger* _pLogger;
  bool _quit = false;
  std::istream* _pIn;
  osa::Mutex _outputMutex;
  std::ostream* _pOut;
  SettingsManager* _pSettingsManager;
  SerializationManager* _pSerializationManager;
  const ISettingsSerializer* _pSerializer;  // Changed under _outputMutex.
};

}  // namespace tavik::settings::server
