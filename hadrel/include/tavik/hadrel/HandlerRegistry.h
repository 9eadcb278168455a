#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavik::hadrel {

class EventHandler;
class HadrelEnv;

// One handler type: the name used in the settings key "Type", its create
// function (given the daemon's environment) and whether the monitor creates
// it once per configuration and attaches it to every source (always_on 1).
struct HandlerRegistration {
  const char* type_name;
  std::unique_ptr<EventHandler> (*create)(HadrelEnv* env);
  int always_on;
};

// The handler types known to the program. Each handler's unit registers its
// type through a static HandlerRegistrar, so registration is complete before
// main runs.
//
// Thread-safe; in the daemon it is filled during static initialisation and
// afterwards only read. Never emptied.
class HandlerRegistry {
 public:
  HandlerRegistry();
  ~HandlerRegistry();
  HandlerRegistry(const HandlerRegistry&) = delete;
  HandlerRegistry& operator=(const HandlerRegistry&) = delete;

  // The process-wide registry, created on first use.
  static HandlerRegistry& Instance();

  // Adds a copy of the record at the front: a later registration of a name
  // wins over an earlier one.
  void Register(const HandlerRegistration& record);
  // The handler made by the first record whose name equals `type_name`
  // exactly (case-sensitive); null when none does.
  std::unique_ptr<EventHandler> CreateHandlerByName(const std::string& type_name,
                                                    HadrelEnv* env) const;
  // Appends the name of every record whose always_on equals `flag`, in list
  // order.
  void GetNamesWithFlag(int flag, std::vector<std::string>& names) const;

 private:
  mutable std::mutex mutex_;
  std::list<HandlerRegistration> records_;  // Guarded by mutex_.
};

// Registers one handler type with HandlerRegistry::Instance on construction;
// defined as a static object in the handler's unit.
class HandlerRegistrar {
 public:
  explicit HandlerRegistrar(const HandlerRegistration& record);
};

}  // namespace tavik::hadrel
