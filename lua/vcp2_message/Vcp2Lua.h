#pragma once

// Shared pieces of the peripheral Lua module: error tables, version tables
// and the queue through which asynchronous results and events reach Lua.
//
// The transaction library calls its callbacks on a transport poll thread.
// A Lua interpreter must not be entered from that thread while the script
// runs, so the C callbacks only copy the decoded values into a queue; the
// script delivers them on its own thread with vcp2trans_dispatch_lua.

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <lua.h>
#include "vcp2/message/vcp2_frame.h"
}

namespace vcp2lua {

// One decoded value of a result or event.
struct Value {
  enum Kind { kNumber, kVersion, kBytes } kind = kNumber;
  double number = 0;
  std::uint8_t major = 0, minor = 0;
  std::vector<double> bytes;
};

// The 22-byte error record every class shares in layout.
struct ErrorRecord {
  std::uint16_t peripheral_address;
  std::uint16_t id;
  std::uint8_t payload[18];
};

// Fills the table on top of the stack from an error record (NULL: error_id 0).
using ErrorBuilder = void (*)(lua_State* L, const void* record);

void PushVersionTable(lua_State* L, std::uint8_t major, std::uint8_t minor);
void CommonErrorDetails(lua_State* L, const void* record);
// The class builder of a class without class errors: ids of 32 or more
// print the FAIL line.
void NoClassErrors(lua_State* L, const void* record);
// Sets a u16 or u8 detail key from the record's payload.
void SetDetailU16(lua_State* L, const void* record, const char* key);

// A pending asynchronous operation (context of an _async_lua call).
// Contexts remember their interpreter by its registry, which every thread
// (coroutine) of one interpreter shares: a callback runs on the state that
// dispatches, never on a coroutine that may be gone.
struct Operation {
  const void* registry;
  int function_ref;
  void* connection;
};

// Makes an operation context from the function at index; NULL on no memory.
// The context is live until its result is queued or the call is refused.
Operation* NewOperation(lua_State* L, int index, void* connection);
// For a call the transaction library refused: the context ends unused.
void ReleaseOperation(lua_State* L, Operation* op);

// Queues the result of a live operation (record may be NULL); a context that
// is not live (already answered, or never made here) is ignored, so a result
// is delivered once at most.
void QueueResult(Operation* op, std::vector<Value> values, const void* record,
                 ErrorBuilder builder);

// Subscriptions: the handle a script holds.
void* NewSubscription(lua_State* L, int index, void* connection, std::uint16_t address,
                      const char* event);
void DropSubscription(void* sub);  // registration refused: keep nothing live
// True when sub is live and was made for these connection, address and event.
bool SubscriptionMatches(void* sub, void* connection, std::uint16_t address, const char* event);
void ReleaseSubscription(lua_State* L, void* sub);
// Queues an event for a live subscription; anything else is ignored.
void QueueEvent(void* sub, std::vector<Value> values);

// Delivers what is queued; waits up to timeout_ms for the first entry.
int Dispatch(lua_State* L, int timeout_ms);

// Argument helpers for the generated code.
std::uint16_t CheckAddress(lua_State* L, int index, const char* function);
void CheckFunction(lua_State* L, int index, const char* function);
// Fills a zeroed buffer of count elements from the table at index.
void TableToArray(lua_State* L, int index, const char* function, void* out, int element_size,
                  int count);
void PushArray(lua_State* L, const void* data, int element_size, bool is_signed, int count);
Value ArrayValue(const void* data, int element_size, bool is_signed, int count);
Value NumberValue(double n);
Value VersionValue(vcp2_version v);
void PushValue(lua_State* L, const Value& v);

}  // namespace vcp2lua
