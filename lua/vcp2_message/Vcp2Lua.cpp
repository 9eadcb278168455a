#include "Vcp2Lua.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>

#include "vmark/lua/Runtime.h"

extern "C" {
#include <lauxlib.h>
#include "vcp2/trans/vcp2trans.h"
}

namespace vcp2lua {
namespace {

struct Subscription {
  const void* registry;
  int function_ref;
  void* connection;
  std::uint16_t address;
  std::string event;
};

struct Entry {
  void* handle = nullptr;
  Operation* op = nullptr;                 // a result
  std::shared_ptr<Subscription> sub;       // or an event
  std::vector<Value> values;
  bool has_record = false;
  ErrorRecord record{};
  ErrorBuilder builder = nullptr;
};

std::mutex g_mutex;
std::condition_variable g_ready;
std::deque<Entry> g_queue;
std::set<std::shared_ptr<Subscription>> g_subs;  // live subscriptions
std::set<Operation*> g_ops;                      // operations awaiting their result

// Ends an operation's wait: true for the one caller that finds it live.
bool Claim(Operation* op) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_ops.erase(op) == 1;
}

void FreeOperation(lua_State* L, Operation* op) {
  luaL_unref(L, LUA_REGISTRYINDEX, op->function_ref);
  delete op;
}

const void* Registry(lua_State* L) { return lua_topointer(L, LUA_REGISTRYINDEX); }

std::shared_ptr<Subscription> FindLocked(void* sub) {
  for (const auto& s : g_subs)
    if (s.get() == sub) return s;
  return nullptr;
}

void Push(Entry entry) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_queue.push_back(std::move(entry));
  }
  g_ready.notify_all();
}

void CallFunction(lua_State* L, void* handle, int nargs) {
  if (lua_pcall(L, nargs, 0, 0) != 0) {
    if (handle != nullptr)
      vcp2trans_log_message(handle, VCP2_LOG_PRIORITY_ERR, "%s",
                            "Lua swig bindings failed on a pcall. ignoring and continuing");
    lua_pop(L, 1);
  }
}

}  // namespace

void PushVersionTable(lua_State* L, std::uint8_t major, std::uint8_t minor) {
  lua_newtable(L);
  lua_pushnumber(L, major);
  lua_setfield(L, -2, "major");
  lua_pushnumber(L, minor);
  lua_setfield(L, -2, "minor");
}

void SetDetailU16(lua_State* L, const void* record, const char* key) {
  const auto* r = static_cast<const ErrorRecord*>(record);
  std::uint16_t v;
  std::memcpy(&v, r->payload, sizeof v);
  lua_pushnumber(L, v);
  lua_setfield(L, -2, key);
}

static void SetDetailU8(lua_State* L, const void* record, const char* key) {
  const auto* r = static_cast<const ErrorRecord*>(record);
  lua_pushnumber(L, r->payload[0]);
  lua_setfield(L, -2, key);
}

void CommonErrorDetails(lua_State* L, const void* record) {
  if (record == nullptr) {
    lua_pushnumber(L, 0);
    lua_setfield(L, -2, "error_id");
    return;
  }
  ErrorRecord r;
  std::memcpy(&r, record, sizeof r);
  lua_pushnumber(L, r.id);
  lua_setfield(L, -2, "error_id");
  lua_pushnumber(L, r.peripheral_address);
  lua_setfield(L, -2, "peripheral_address");
  switch (r.id) {
    case 2: SetDetailU16(L, record, "fault_id"); break;
    case 4: SetDetailU16(L, record, "application_address"); break;
    case 6: SetDetailU16(L, record, "type"); break;
    case 8: SetDetailU16(L, record, "payload_index"); break;
    case 9: SetDetailU8(L, record, "opcode"); break;
    case 11: SetDetailU8(L, record, "index"); break;
    default: break;
  }
}

void NoClassErrors(lua_State* L, const void* record) {
  CommonErrorDetails(L, record);
  if (record == nullptr) return;
  ErrorRecord r;
  std::memcpy(&r, record, sizeof r);
  if (r.id >= 32) {
    std::printf("FAIL WITH BAD ERROR VALUE %d\n", static_cast<int>(r.id));
    std::fflush(stdout);
  }
}

Operation* NewOperation(lua_State* L, int index, void* connection) {
  auto* op = new (std::nothrow) Operation{Registry(L), LUA_NOREF, connection};
  if (op == nullptr) return nullptr;
  lua_pushvalue(L, index);
  op->function_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_ops.insert(op);
  return op;
}

void ReleaseOperation(lua_State* L, Operation* op) {
  if (op == nullptr || !Claim(op)) return;
  FreeOperation(L, op);
}

void QueueResult(Operation* op, std::vector<Value> values, const void* record,
                 ErrorBuilder builder) {
  if (op == nullptr || !Claim(op)) return;
  Entry e;
  // The connection the operation was started on, whatever the caller says.
  e.handle = op->connection;
  e.op = op;
  e.values = std::move(values);
  e.builder = builder;
  if (record != nullptr) {
    e.has_record = true;
    std::memcpy(&e.record, record, sizeof e.record);
  }
  Push(std::move(e));
}

void* NewSubscription(lua_State* L, int index, void* connection, std::uint16_t address,
                      const char* event) {
  auto sub = std::make_shared<Subscription>();
  sub->registry = Registry(L);
  lua_pushvalue(L, index);
  sub->function_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  sub->connection = connection;
  sub->address = address;
  sub->event = event;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_subs.insert(sub);
  return sub.get();
}

bool SubscriptionMatches(void* sub, void* connection, std::uint16_t address, const char* event) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto s = FindLocked(sub);
  return s && s->connection == connection && s->address == address && s->event == event;
}

void ReleaseSubscription(lua_State* L, void* sub) {
  std::shared_ptr<Subscription> s;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    s = FindLocked(sub);
    if (!s) return;
    g_subs.erase(s);
  }
  luaL_unref(L, LUA_REGISTRYINDEX, s->function_ref);
  s->function_ref = LUA_NOREF;
}

void DropSubscription(void* sub) {
  // The transaction library keeps a refused registration in its list: the
  // record stays live (its events are still delivered) but no handle is
  // returned, as the script cannot unregister it.
  (void)sub;
}

void QueueEvent(void* sub, std::vector<Value> values) {
  Entry e;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    e.sub = FindLocked(sub);
  }
  if (!e.sub) return;
  e.handle = e.sub->connection;
  e.values = std::move(values);
  Push(std::move(e));
}

void PushValue(lua_State* L, const Value& v) {
  switch (v.kind) {
    case Value::kNumber: lua_pushnumber(L, v.number); break;
    case Value::kVersion: PushVersionTable(L, v.major, v.minor); break;
    case Value::kBytes:
      lua_createtable(L, static_cast<int>(v.bytes.size()), 0);
      for (std::size_t i = 0; i < v.bytes.size(); ++i) {
        lua_pushnumber(L, v.bytes[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
      }
      break;
  }
}

int Dispatch(lua_State* L, int timeout_ms) {
  std::deque<Entry> ready;
  {
    std::unique_lock<std::mutex> lock(g_mutex);
    if (timeout_ms > 0)
      g_ready.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                       [] { return !g_queue.empty(); });
    // Only entries of this interpreter; others stay for their own state.
    for (auto it = g_queue.begin(); it != g_queue.end();) {
      const void* owner = it->op != nullptr ? it->op->registry : it->sub->registry;
      if (owner == Registry(L)) {
        ready.push_back(std::move(*it));
        it = g_queue.erase(it);
      } else {
        ++it;
      }
    }
  }
  int delivered = 0;
  while (!ready.empty()) {
    Entry e = std::move(ready.front());
    ready.pop_front();
    int top = lua_gettop(L);
    if (e.op != nullptr) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, e.op->function_ref);
      for (const auto& v : e.values) PushValue(L, v);
      lua_newtable(L);
      e.builder(L, e.has_record ? &e.record : nullptr);
      CallFunction(L, e.handle, static_cast<int>(e.values.size()) + 1);
      FreeOperation(L, e.op);
    } else {
      // An entry queued before its subscription ended is still delivered
      // only while the subscription lives.
      if (e.sub->function_ref == LUA_NOREF) continue;
      lua_rawgeti(L, LUA_REGISTRYINDEX, e.sub->function_ref);
      for (const auto& v : e.values) PushValue(L, v);
      CallFunction(L, e.handle, static_cast<int>(e.values.size()));
    }
    lua_settop(L, top);
    ++delivered;
  }
  return delivered;
}

std::uint16_t CheckAddress(lua_State* L, int index, const char* function) {
  if (!vmark::lua::IsNumberArg(L, index)) vmark::lua::RaiseArgError(L, function, index, "vcp2_address");
  return static_cast<std::uint16_t>(vmark::lua::ToUnsigned(L, index));
}

void CheckFunction(lua_State* L, int index, const char* function) {
  if (!lua_isfunction(L, index)) vmark::lua::RaiseArgError(L, function, index, "function");
}

void TableToArray(lua_State* L, int index, const char* function, void* out, int element_size,
                  int count) {
  if (!lua_istable(L, index)) vmark::lua::RaiseArgError(L, function, index, "table");
  std::memset(out, 0, static_cast<std::size_t>(element_size) * count);
  int n = static_cast<int>(lua_objlen(L, index));
  if (n > count) n = count;
  auto* bytes = static_cast<unsigned char*>(out);
  for (int i = 0; i < n; ++i) {
    lua_rawgeti(L, index, i + 1);
    double d = lua_tonumber(L, -1);
    lua_pop(L, 1);
    if (d < 0) vmark::lua::RaiseNegative(L);
    auto v = static_cast<std::uint32_t>(vmark::lua::SaturateUnsigned(d));
    if (element_size == 1) {
      bytes[i] = static_cast<std::uint8_t>(v);
    } else if (element_size == 2) {
      auto w = static_cast<std::uint16_t>(v);
      std::memcpy(bytes + 2 * i, &w, 2);
    } else {
      std::memcpy(bytes + 4 * i, &v, 4);
    }
  }
}

Value ArrayValue(const void* data, int element_size, bool is_signed, int count) {
  Value v;
  v.kind = Value::kBytes;
  const auto* b = static_cast<const unsigned char*>(data);
  for (int i = 0; i < count && data != nullptr; ++i) {
    double x;
    if (element_size == 1) {
      x = is_signed ? static_cast<std::int8_t>(b[i]) : b[i];
    } else if (element_size == 2) {
      std::uint16_t w;
      std::memcpy(&w, b + 2 * i, 2);
      x = is_signed ? static_cast<std::int16_t>(w) : w;
    } else {
      std::uint32_t w;
      std::memcpy(&w, b + 4 * i, 4);
      x = is_signed ? static_cast<double>(static_cast<std::int32_t>(w)) : w;
    }
    v.bytes.push_back(x);
  }
  return v;
}

void PushArray(lua_State* L, const void* data, int element_size, bool is_signed, int count) {
  PushValue(L, ArrayValue(data, element_size, is_signed, count));
}

Value NumberValue(double n) {
  Value v;
  v.number = n;
  return v;
}

Value VersionValue(vcp2_version version) {
  Value v;
  v.kind = Value::kVersion;
  v.major = version.major;
  v.minor = version.minor;
  return v;
}

}  // namespace vcp2lua
