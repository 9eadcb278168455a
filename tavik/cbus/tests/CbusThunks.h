#pragma once

// Test thunks of every generated interface (cbus_thunks_gen.py): each calls
// a client function or an emitter with sample values, or subscribes a
// listener or registers a provider whose callbacks log into a CallLog (under
// the member's name; a provider also logs its slot under "slot <member>").

#include <string>
#include <vector>

#include "CbusTestSupport.h"

namespace tavik::cbus::testing {

struct MemberThunks {
  const char* member;
  // Methods: calls the client function; `results` gets the result values in
  // reply order when it gives 1.
  int (*call)(msgbus_handle** bus, Json& results);
  // Signals.
  int (*notify)(msgbus_handle** bus);
  int (*listen)(msgbus_handle** bus, tavik::interfaces::wiretest::CallLog* log);
};

struct InterfaceThunks {
  const char* bus_name;
  int (*register_provider)(msgbus_handle** bus, tavik::interfaces::wiretest::CallLog* log);
  std::vector<MemberThunks> members;
};

const std::vector<InterfaceThunks>& AllThunks();

inline const InterfaceThunks* FindThunks(const std::string& bus_name) {
  for (const auto& t : AllThunks())
    if (bus_name == t.bus_name)
      return &t;
  return nullptr;
}

inline const MemberThunks* FindMember(const InterfaceThunks& thunks, const std::string& member) {
  for (const auto& m : thunks.members)
    if (member == m.member)
      return &m;
  return nullptr;
}

}  // namespace tavik::cbus::testing
