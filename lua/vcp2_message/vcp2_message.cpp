// The peripheral Lua module: connection, discovery, logging and the delivery
// of queued asynchronous results and events; the per-class bindings are
// generated from the class descriptions.

#include <cstdlib>
#include <vector>

#include "Vcp2Lua.h"
#include "Vcp2Struct.h"
#include "vmark/lua/Runtime.h"

extern "C" {
#include <lauxlib.h>
#include "vcp2/message/vcp2_log.h"
#include "vcp2/trans/vcp2trans.h"
}

extern const std::size_t kVcp2LuaClassCount;
void Vcp2LuaClassTables(vmark::lua::FunctionList* functions, vmark::lua::ConstantList* constants,
                        vcp2lua::StructList* structs);

namespace {

using namespace vmark::lua;

int l_init(lua_State* L) {
  CheckArgCount(L, "vcp2trans_init", 2, 2);
  if (!IsStringArg(L, 1)) RaiseArgError(L, "vcp2trans_init", 1, "char const *");
  if (!IsPointerArg(L, 2)) RaiseArgError(L, "vcp2trans_init", 2, kVoidPointer);
  const char* url = ToString(L, 1);
  void* cookie = ToPointer(L, 2);
  void* handle = nullptr;
  int rc = vcp2trans_init(url, cookie, &handle);
  lua_pushnumber(L, rc);
  PushPointer(L, rc == 0 ? handle : nullptr, kVoidPointer);
  return 2;
}

int l_deinit(lua_State* L) {
  CheckArgCount(L, "vcp2trans_deinit", 1, 1);
  if (!IsPointerArg(L, 1)) RaiseArgError(L, "vcp2trans_deinit", 1, kVoidPointer);
  void* handle = ToPointer(L, 1);
  int rc = vcp2trans_deinit(handle);
  MarkReleased(L, 1);
  lua_pushnumber(L, rc);
  return 1;
}

int l_log_message(lua_State* L) {
  CheckArgCount(L, "vcp2trans_log_message", 3, 3);
  if (!IsPointerArg(L, 1)) RaiseArgError(L, "vcp2trans_log_message", 1, kVoidPointer);
  if (!IsNumberArg(L, 2)) RaiseArgError(L, "vcp2trans_log_message", 2, "vcp2_log_priority");
  if (!IsStringArg(L, 3)) RaiseArgError(L, "vcp2trans_log_message", 3, "char const *");
  void* handle = ToPointer(L, 1);
  int priority = ToInt(L, 2);
  const char* text = ToString(L, 3);
  // The text is logged as it stands, never read as a format.
  vcp2trans_log_message(handle, static_cast<vcp2_log_priority>(priority), "%s", text ? text : "");
  return 0;
}

int l_find_peripheral(lua_State* L) {
  CheckArgCount(L, "vcp2trans_find_peripheral", 2, 2);
  if (!IsPointerArg(L, 1)) RaiseArgError(L, "vcp2trans_find_peripheral", 1, kVoidPointer);
  if (!IsNumberArg(L, 2)) RaiseArgError(L, "vcp2trans_find_peripheral", 2, "vcp2_peripheral_id");
  void* handle = ToPointer(L, 1);
  auto id = static_cast<vcp2_peripheral_id>(ToUnsigned(L, 2));
  vcp2_address* list = vcp2trans_find_peripheral(handle, id);
  if (list == nullptr) {
    lua_pushnil(L);
    return 1;
  }
  lua_newtable(L);
  for (int i = 0; list[i] != 0; ++i) {
    lua_pushnumber(L, list[i]);
    lua_rawseti(L, -2, i + 1);
  }
  std::free(list);
  return 1;
}

int l_find_device(lua_State* L) {
  CheckArgCount(L, "vcp2trans_find_device", 3, 3);
  if (!IsPointerArg(L, 1)) RaiseArgError(L, "vcp2trans_find_device", 1, kVoidPointer);
  if (!IsNumberArg(L, 2)) RaiseArgError(L, "vcp2trans_find_device", 2, "vcp2_peripheral_id");
  if (!IsNumberArg(L, 3)) RaiseArgError(L, "vcp2trans_find_device", 3, "vcp2_peripheral_device_id");
  void* handle = ToPointer(L, 1);
  auto id = static_cast<vcp2_peripheral_id>(ToUnsigned(L, 2));
  auto device = static_cast<vcp2_peripheral_device_id>(ToUnsigned(L, 3));
  vcp2_device_address* list = vcp2trans_find_device(handle, id, device);
  if (list == nullptr) {
    lua_pushnil(L);
    return 1;
  }
  lua_newtable(L);
  for (int i = 0; list[i].address != 0; ++i) {
    lua_newtable(L);
    lua_pushnumber(L, list[i].address);
    lua_setfield(L, -2, "address");
    lua_pushnumber(L, list[i].index);
    lua_setfield(L, -2, "index");
    lua_rawseti(L, -2, i + 1);
  }
  std::free(list);
  return 1;
}

int l_dispatch(lua_State* L) {
  CheckArgCount(L, "vcp2trans_dispatch_lua", 0, 1);
  int timeout = 0;
  if (lua_gettop(L) >= 1 && !lua_isnil(L, 1)) {
    if (!IsNumberArg(L, 1)) RaiseArgError(L, "vcp2trans_dispatch_lua", 1, "int");
    timeout = ToInt(L, 1);
  }
  lua_pushnumber(L, vcp2lua::Dispatch(L, timeout));
  return 1;
}

int l_logging_init(lua_State* L) {
  CheckArgCount(L, "vcp2_logging_init", 1, 2);
  if (!IsStringArg(L, 1)) RaiseArgError(L, "vcp2_logging_init", 1, "char const *");
  const char* name = ToString(L, 1);
  void* cookie = nullptr;
  int rc = vcp2_logging_init(name, &cookie);
  lua_pushnumber(L, rc);
  PushPointer(L, rc == 0 ? cookie : nullptr, kVoidPointer);
  return 2;
}

int l_logging_deinit(lua_State* L) {
  CheckArgCount(L, "vcp2_logging_deinit", 1, 1);
  if (!IsPointerArg(L, 1)) RaiseArgError(L, "vcp2_logging_deinit", 1, kVoidPointer);
  void* cookie = ToPointer(L, 1);
  int rc = vcp2_logging_deinit(cookie);
  MarkReleased(L, 1);
  lua_pushnumber(L, rc);
  return 1;
}

int l_log(lua_State* L) {
  CheckArgCount(L, "vcp2_log", 3, 3);
  if (!IsPointerArg(L, 1)) RaiseArgError(L, "vcp2_log", 1, kVoidPointer);
  if (!IsNumberArg(L, 2)) RaiseArgError(L, "vcp2_log", 2, "vcp2_log_priority");
  if (!IsStringArg(L, 3)) RaiseArgError(L, "vcp2_log", 3, "char const *");
  void* cookie = ToPointer(L, 1);
  int priority = ToInt(L, 2);
  const char* text = ToString(L, 3);
  vcp2_log(cookie, static_cast<vcp2_log_priority>(priority), "%s", text ? text : "");
  return 0;
}

constexpr const char kMessage[] = "struct vcp2_message *";

vcp2_message* MessageArg(lua_State* L, int index, const char* function) {
  return static_cast<vcp2_message*>(vcp2lua::StructArg(L, index, function, kMessage));
}

template <typename T>
T NumberArg(lua_State* L, int index, const char* function, const char* type) {
  if (!IsNumberArg(L, index)) RaiseArgError(L, function, index, type);
  return static_cast<T>(ToUnsigned(L, index));
}

int l_log_frame(lua_State* L) {
  CheckArgCount(L, "vcp2_log_message", 3, 3);
  if (!IsPointerArg(L, 1)) RaiseArgError(L, "vcp2_log_message", 1, kVoidPointer);
  void* cookie = ToPointer(L, 1);
  auto priority = NumberArg<vcp2_log_priority>(L, 2, "vcp2_log_message", "vcp2_log_priority");
  vcp2_message* message = MessageArg(L, 3, "vcp2_log_message");
  vcp2_log_message(cookie, priority, message);
  return 0;
}

int l_log_error(lua_State* L) {
  CheckArgCount(L, "vcp2_log_error", 3, 3);
  if (!IsPointerArg(L, 1)) RaiseArgError(L, "vcp2_log_error", 1, kVoidPointer);
  void* cookie = ToPointer(L, 1);
  auto priority = NumberArg<vcp2_log_priority>(L, 2, "vcp2_log_error", "vcp2_log_priority");
  auto* record =
      static_cast<vcp2_error_common_error*>(vcp2lua::ErrorRecordArg(L, 3, "vcp2_log_error"));
  vcp2_log_error(cookie, priority, record);
  return 0;
}

int l_initialize_message(lua_State* L) {
  const char* fn = "vcp2_initialize_message_struct";
  CheckArgCount(L, fn, 4, 4);
  vcp2_message* message = MessageArg(L, 1, fn);
  uint16_t address = vcp2lua::CheckAddress(L, 2, fn);
  auto type = NumberArg<vcp2_message_type>(L, 3, fn, "vcp2_message_type");
  auto opcode = NumberArg<vcp2_cre_command_opcode>(L, 4, fn, "vcp2_cre_command_opcode");
  vcp2_initialize_message_struct(message, address, type, opcode);
  return 0;
}

// Scripts give the response frame first, then the command.
int l_initialize_response(lua_State* L) {
  const char* fn = "vcp2_initialize_message_response_struct";
  CheckArgCount(L, fn, 4, 4);
  vcp2_message* response = MessageArg(L, 1, fn);
  vcp2_message* command = MessageArg(L, 2, fn);
  auto type = NumberArg<vcp2_message_type>(L, 3, fn, "vcp2_message_type");
  auto opcode = NumberArg<vcp2_cre_command_opcode>(L, 4, fn, "vcp2_cre_command_opcode");
  vcp2_initialize_message_response_struct(command, response, type, opcode);
  return 0;
}

int l_initialize_error_response(lua_State* L) {
  const char* fn = "vcp2_initialize_message_error_response_struct";
  CheckArgCount(L, fn, 4, 4);
  vcp2_message* response = MessageArg(L, 1, fn);
  vcp2_message* command = MessageArg(L, 2, fn);
  uint16_t address = vcp2lua::CheckAddress(L, 3, fn);
  auto id = NumberArg<vcp2_cre_response_error_id>(L, 4, fn, "vcp2_cre_response_error_id");
  vcp2_initialize_message_error_response_struct(command, response, address, id);
  return 0;
}

const Function kFunctions[] = {
    {"vcp2trans_init", l_init},
    {"vcp2trans_deinit", l_deinit},
    {"vcp2trans_log_message", l_log_message},
    {"vcp2trans_find_peripheral", l_find_peripheral},
    {"vcp2trans_find_device", l_find_device},
    {"vcp2trans_dispatch_lua", l_dispatch},
    {"vcp2_logging_init", l_logging_init},
    {"vcp2_logging_deinit", l_logging_deinit},
    {"vcp2_log", l_log},
    {"vcp2_log_message", l_log_frame},
    {"vcp2_log_error", l_log_error},
    {"vcp2_initialize_message_struct", l_initialize_message},
    {"vcp2_initialize_message_response_struct", l_initialize_response},
    {"vcp2_initialize_message_error_response_struct", l_initialize_error_response},
};

const Constant kConstants[] = {
    {"VCP2_LOG_PRIORITY_EMERG", 0},   {"VCP2_LOG_PRIORITY_ALERT", 1},
    {"VCP2_LOG_PRIORITY_CRIT", 2},    {"VCP2_LOG_PRIORITY_ERR", 3},
    {"VCP2_LOG_PRIORITY_WARNING", 4}, {"VCP2_LOG_PRIORITY_NOTICE", 5},
    {"VCP2_LOG_PRIORITY_INFO", 6},    {"VCP2_LOG_PRIORITY_DEBUG", 7},
    {"VCP2_PROTOCOL_VERSION_MAJOR", 0}, {"VCP2_PROTOCOL_VERSION_MINOR", 19},
    {"VCP2_MESSAGE_PAYLOAD_SIZE", 22}, {"VCP2_MESSAGE_ERROR_INFO_PAYLOAD_SIZE", 18},
    {"VCP2_ROUTER_PERIPHERAL_ADDRESS", 0}, {"VCP2_ROUTER_TRANSPORT_IPC", 0},
    {"VCP2_ROUTER_TRANSPORT_SPI", 1}, {"VCP2_ROUTER_TRANSPORT_POSIX_MESSAGE_QUEUE", 2},
    {"VCP2_MAX_ALIASES", 10},
};

}  // namespace

extern "C" {
// The module's embedded Lua text, run when the module opens (none).
__attribute__((visibility("default"))) extern const char luaopen_vcp2_message_luacode[];
const char luaopen_vcp2_message_luacode[] = "";

__attribute__((visibility("default"))) int luaopen_vcp2_message_user(lua_State* L) {
  return vmark::lua::RunUserCode(L, luaopen_vcp2_message_luacode);
}
}  // extern "C"

namespace {

int OpenUser(lua_State* L) { return luaopen_vcp2_message_user(L); }

}  // namespace

extern "C" int luaopen_vcp2_message(lua_State* L) {
  std::vector<FunctionList> functions(kVcp2LuaClassCount + 1);
  std::vector<ConstantList> constants(kVcp2LuaClassCount + 1);
  std::vector<vcp2lua::StructList> structs(kVcp2LuaClassCount + 1);
  Vcp2LuaClassTables(functions.data(), constants.data(), structs.data());
  functions[kVcp2LuaClassCount] = {kFunctions, sizeof kFunctions / sizeof kFunctions[0]};
  constants[kVcp2LuaClassCount] = {kConstants, sizeof kConstants / sizeof kConstants[0]};
  structs[kVcp2LuaClassCount] = vcp2lua::FrameStructs();
  // The structure classes exist before the module's user code runs.
  lua_newtable(L);
  vcp2lua::RegisterStructs(L, lua_gettop(L), structs.data(), structs.size());
  const int constructors = lua_gettop(L);
  OpenModule(L, "vcp2_message", functions.data(), functions.size(), constants.data(),
             constants.size(), OpenUser);
  lua_pushnil(L);
  while (lua_next(L, constructors) != 0) {
    lua_pushvalue(L, -2);
    lua_insert(L, -2);
    lua_rawset(L, -4);
  }
  lua_remove(L, constructors);
  return 1;
}

// Builds the table on top of the stack: {major, minor}.
extern "C" void push_vcp2_version_table(lua_State* L, vcp2_version version) {
  vcp2lua::PushVersionTable(L, version.major, version.minor);
}
