#include "vmark/lua/Runtime.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <lauxlib.h>
}

#include "vmark/core/Logging.h"
#include "vmark/core/Status.h"

namespace vmark::lua {
namespace {

// The registry entry shared by every module loaded into one interpreter: a
// table with weak keys from each pointer object to its type text. A userdata
// not in it is no pointer object.
constexpr const char kPointerTypes[] = "vmark.lua.pointer_types";

// Pushes the registry table of pointer types, creating it on first use.
void PushPointerTypes(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kPointerTypes);
  if (lua_istable(L, -1))
    return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_newtable(L);  // its metatable: weak keys
  lua_pushstring(L, "k");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  lua_setfield(L, LUA_REGISTRYINDEX, kPointerTypes);
}

// The type text of the pointer object at index, or nullptr when the value is
// none. The text stays valid while the object lives (the registry holds it).
const char* PointerType(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA)
    return nullptr;
  index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
  PushPointerTypes(L);
  lua_pushvalue(L, index);
  lua_rawget(L, -2);
  const char* type = lua_isstring(L, -1) ? lua_tostring(L, -1) : nullptr;
  lua_pop(L, 2);
  return type;
}

[[noreturn]] void Raise(lua_State* L, const char* message) {
  lua_pushstring(L, message);
  lua_error(L);
  std::abort();  // lua_error does not return
}

int SwigType(lua_State* L) {
  luaL_checkany(L, 1);
  lua_pushstring(L, TypeText(L, 1));
  return 1;
}

int SwigEquals(lua_State* L) {
  if (lua_type(L, 1) != LUA_TUSERDATA || lua_type(L, 2) != LUA_TUSERDATA)
    return 0;
  auto held = [L](int index) -> void* {
    if (PointerType(L, index) == nullptr)
      return lua_touserdata(L, index);
    return static_cast<PointerObject*>(lua_touserdata(L, index))->pointer;
  };
  lua_pushboolean(L, held(1) == held(2));
  return 1;
}

// __index of a module table: a variable getter from .get, else nil.
int ModuleIndex(lua_State* L) {
  if (!lua_getmetatable(L, 1))
    return 0;
  lua_getfield(L, -1, ".get");
  if (!lua_istable(L, -1))
    return 0;
  lua_pushvalue(L, 2);
  lua_rawget(L, -2);
  if (lua_isfunction(L, -1)) {
    lua_call(L, 0, 1);
    return 1;
  }
  return 0;
}

// __newindex of a module table: a variable setter from .set, else an
// ordinary field.
int ModuleNewIndex(lua_State* L) {
  if (lua_getmetatable(L, 1)) {
    lua_getfield(L, -1, ".set");
    if (lua_istable(L, -1)) {
      lua_pushvalue(L, 2);
      lua_rawget(L, -2);
      if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, 3);
        lua_call(L, 1, 0);
        return 0;
      }
    }
  }
  lua_settop(L, 3);
  lua_rawset(L, 1);
  return 0;
}

int AbsoluteIndex(lua_State* L, int index) {
  return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
}

// Fills a core array of n elements from entries 1..n of the table at index;
// false (the caller frees the array) on an entry of the wrong Lua type.
template <typename T, typename Store>
bool FillArray(lua_State* L, int index, T** array, int count, int lua_type_wanted, Store store) {
  for (int i = 1; i <= count; ++i) {
    lua_rawgeti(L, index, i);
    if (lua_type(L, -1) != lua_type_wanted) {
      lua_pop(L, 1);
      return false;
    }
    const bool stored = store(array, i - 1);
    lua_pop(L, 1);
    if (!stored)
      return false;
  }
  return true;
}

}  // namespace

void CheckArgCount(lua_State* L, const char* function, int min, int max) {
  const int count = lua_gettop(L);
  if (count >= min && count <= max)
    return;
  char message[256];
  std::snprintf(message, sizeof message, "Error in %s expected %d..%d args, got %d", function, min,
                max, count);
  Raise(L, message);
}

void RaiseArgError(lua_State* L, const char* function, int arg, const char* expected) {
  char message[512];
  std::snprintf(message, sizeof message, "Error in %s (arg %d), expected '%s' got '%s'", function,
                arg, expected, TypeText(L, arg));
  Raise(L, message);
}

void RaiseNegative(lua_State* L) {
  Raise(L, "number must not be negative");
}

const char* TypeText(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TUSERDATA) {
    const char* type = PointerType(L, index);
    return type != nullptr ? type : "userdata (unknown type)";
  }
  return lua_typename(L, lua_type(L, index));
}

bool IsPointerArg(lua_State* L, int index) {
  return lua_isnil(L, index) || PointerType(L, index) != nullptr;
}

bool IsTypedPointerArg(lua_State* L, int index, const char* type) {
  if (lua_isnil(L, index))
    return true;
  const char* held = PointerType(L, index);
  return held != nullptr && std::strcmp(held, type) == 0;
}

bool IsStringArg(lua_State* L, int index) {
  return lua_isnil(L, index) || lua_isstring(L, index);
}

bool IsNumberArg(lua_State* L, int index) {
  return lua_isnumber(L, index) != 0;
}
bool IsBoolArg(lua_State* L, int index) {
  return lua_isboolean(L, index);
}
bool IsTableArg(lua_State* L, int index) {
  return lua_istable(L, index);
}

void* ToPointer(lua_State* L, int index) {
  if (PointerType(L, index) == nullptr)
    return nullptr;
  auto* object = static_cast<PointerObject*>(lua_touserdata(L, index));
  return object->released ? nullptr : object->pointer;
}

const char* ToString(lua_State* L, int index) {
  return lua_isnil(L, index) ? nullptr : lua_tostring(L, index);
}

int SaturateInt(double value) {
  if (std::isnan(value))
    return 0;
  if (value >= static_cast<double>(INT_MAX))
    return INT_MAX;
  if (value <= static_cast<double>(INT_MIN))
    return INT_MIN;
  return static_cast<int>(value);
}

unsigned int SaturateUnsigned(double value) {
  if (std::isnan(value) || value <= 0)
    return 0;
  if (value >= static_cast<double>(UINT_MAX))
    return UINT_MAX;
  return static_cast<unsigned int>(value);
}

int ToInt(lua_State* L, int index) {
  return SaturateInt(lua_tonumber(L, index));
}

unsigned int ToUnsigned(lua_State* L, int index) {
  const double value = lua_tonumber(L, index);
  if (value < 0)
    RaiseNegative(L);
  return SaturateUnsigned(value);
}

unsigned char ToBool(lua_State* L, int index) {
  return lua_toboolean(L, index) ? 1 : 0;
}
double ToDouble(lua_State* L, int index) {
  return lua_tonumber(L, index);
}

void PushPointer(lua_State* L, void* pointer, const char* type) {
  if (pointer == nullptr) {
    lua_pushnil(L);
    return;
  }
  auto* object = static_cast<PointerObject*>(lua_newuserdata(L, sizeof(PointerObject)));
  object->pointer = pointer;
  object->released = 0;
  RegisterPointerObject(L, -1, type);
}

void RegisterPointerObject(lua_State* L, int index, const char* type) {
  index = AbsoluteIndex(L, index);
  PushPointerTypes(L);
  lua_pushvalue(L, index);
  lua_pushstring(L, type);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

void PushString(lua_State* L, const char* text) {
  if (text == nullptr)
    lua_pushnil(L);
  else
    lua_pushstring(L, text);
}

void PushOwnedString(lua_State* L, char* text) {
  PushString(L, text);
  std::free(text);
}

void PushInt(lua_State* L, int value) {
  lua_pushnumber(L, static_cast<lua_Number>(value));
}
void PushUnsigned(lua_State* L, unsigned int value) {
  lua_pushnumber(L, static_cast<lua_Number>(value));
}
void PushBool(lua_State* L, int value) {
  lua_pushboolean(L, value != 0);
}

void MarkReleased(lua_State* L, int index) {
  if (PointerType(L, index) != nullptr)
    static_cast<PointerObject*>(lua_touserdata(L, index))->released = 1;
}

int OpenModule(lua_State* L, const char* name, const FunctionList* functions,
               std::size_t function_lists, const ConstantList* constants,
               std::size_t constant_lists, lua_CFunction user) {
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  const int globals = lua_gettop(L);
  PushPointerTypes(L);
  lua_pop(L, 1);
  lua_pushcfunction(L, SwigType);
  lua_setfield(L, globals, "swig_type");
  lua_pushcfunction(L, SwigEquals);
  lua_setfield(L, globals, "swig_equals");

  lua_newtable(L);  // the module
  const int module = lua_gettop(L);
  lua_newtable(L);  // its metatable
  lua_pushcfunction(L, ModuleIndex);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, ModuleNewIndex);
  lua_setfield(L, -2, "__newindex");
  lua_newtable(L);
  lua_setfield(L, -2, ".get");
  lua_newtable(L);
  lua_setfield(L, -2, ".set");
  lua_setmetatable(L, module);
  lua_pushvalue(L, module);
  lua_setfield(L, globals, name);

  for (std::size_t list = 0; list < function_lists; ++list) {
    for (std::size_t i = 0; i < functions[list].count; ++i) {
      lua_pushcfunction(L, functions[list].functions[i].function);
      lua_setfield(L, module, functions[list].functions[i].name);
    }
  }
  // No variables and no classes: nothing to add for them.
  for (std::size_t list = 0; list < constant_lists; ++list) {
    for (std::size_t i = 0; i < constants[list].count; ++i) {
      lua_pushnumber(L, constants[list].constants[i].value);
      lua_setfield(L, module, constants[list].constants[i].name);
    }
  }
  if (user != nullptr) {
    lua_pushcfunction(L, user);
    lua_call(L, 0, 0);
  }
  lua_pushvalue(L, module);
  lua_remove(L, globals);
  lua_remove(L, globals);  // the module table's first copy
  return 1;
}

int LogVerbatim(void* cookie, int priority, const char* text) {
  if (text == nullptr)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  return vmark_core_logging_log(cookie, static_cast<vmark_core_log_priority>(priority), "%s", text);
}

int RunUserCode(lua_State* L, const char* code) {
  if (code == nullptr || code[0] == '\0')
    return 0;
  const int top = lua_gettop(L);
  if (luaL_loadstring(L, code) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
    const char* message = lua_tostring(L, -1);
    std::fprintf(stderr, "%s\n", message != nullptr ? message : "(error object is not a string)");
  }
  lua_settop(L, top);
  return 0;
}

namespace {
template <typename T, typename Push, typename Free>
void ArrayToTable(lua_State* L, T** array, Push push, Free release) {
  if (array == nullptr) {
    lua_pushnil(L);
    return;
  }
  lua_newtable(L);
  for (int i = 0; array[i] != nullptr; ++i) {
    push(array[i]);
    lua_rawseti(L, -2, i + 1);
  }
  release(array);
}
}  // namespace

}  // namespace vmark::lua

using vmark::lua::ArrayToTable;
using vmark::lua::SaturateInt;
using vmark::lua::SaturateUnsigned;

extern "C" {

int getNumberOfTableEntries(lua_State* L, int index) {
  if (!lua_istable(L, index))
    return 0;
  index = vmark::lua::AbsoluteIndex(L, index);
  int count = 0;
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    ++count;
    lua_pop(L, 1);
  }
  return count;
}

unsigned char** convertTableToBoolArray(lua_State* L, int index) {
  index = vmark::lua::AbsoluteIndex(L, index);
  const int count = getNumberOfTableEntries(L, index);
  unsigned char** array = vmark_core_alloc_bool_array(static_cast<unsigned>(count));
  if (array == nullptr)
    return nullptr;
  if (!vmark::lua::FillArray(L, index, array, count, LUA_TBOOLEAN, [L](unsigned char** a, int i) {
        *a[i] = lua_toboolean(L, -1) ? 1 : 0;
        return true;
      })) {
    vmark_core_free_bool_array(array);
    return nullptr;
  }
  return array;
}

unsigned int** convertTableToUintArray(lua_State* L, int index) {
  index = vmark::lua::AbsoluteIndex(L, index);
  const int count = getNumberOfTableEntries(L, index);
  unsigned int** array = vmark_core_alloc_uint_array(static_cast<unsigned>(count));
  if (array == nullptr)
    return nullptr;
  if (!vmark::lua::FillArray(L, index, array, count, LUA_TNUMBER, [L](unsigned int** a, int i) {
        const double value = lua_tonumber(L, -1);
        // A negative integer keeps its bits, as a C cast would.
        *a[i] = value < 0 ? static_cast<unsigned int>(SaturateInt(value)) : SaturateUnsigned(value);
        return true;
      })) {
    vmark_core_free_uint_array(array);
    return nullptr;
  }
  return array;
}

int** convertTableToIntArray(lua_State* L, int index) {
  index = vmark::lua::AbsoluteIndex(L, index);
  const int count = getNumberOfTableEntries(L, index);
  int** array = vmark_core_alloc_int_array(static_cast<unsigned>(count));
  if (array == nullptr)
    return nullptr;
  if (!vmark::lua::FillArray(L, index, array, count, LUA_TNUMBER, [L](int** a, int i) {
        *a[i] = SaturateInt(lua_tonumber(L, -1));
        return true;
      })) {
    vmark_core_free_int_array(array);
    return nullptr;
  }
  return array;
}

char** convertTableToStrArray(lua_State* L, int index) {
  index = vmark::lua::AbsoluteIndex(L, index);
  const int count = getNumberOfTableEntries(L, index);
  char** array = vmark_core_alloc_string_array(static_cast<unsigned>(count));
  if (array == nullptr)
    return nullptr;
  if (!vmark::lua::FillArray(L, index, array, count, LUA_TSTRING, [L](char** a, int i) {
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        a[i] = static_cast<char*>(std::malloc(length + 1));
        if (a[i] == nullptr)
          return false;
        std::memcpy(a[i], text, length + 1);
        return true;
      })) {
    vmark_core_free_string_array(array);
    return nullptr;
  }
  return array;
}

double** convertTableToDblArray(lua_State* L, int index) {
  index = vmark::lua::AbsoluteIndex(L, index);
  const int count = getNumberOfTableEntries(L, index);
  double** array = vmark_core_alloc_double_array(static_cast<unsigned>(count));
  if (array == nullptr)
    return nullptr;
  if (!vmark::lua::FillArray(L, index, array, count, LUA_TNUMBER, [L](double** a, int i) {
        *a[i] = lua_tonumber(L, -1);
        return true;
      })) {
    vmark_core_free_double_array(array);
    return nullptr;
  }
  return array;
}

void convertBoolArrayToTable(lua_State* L, unsigned char** array) {
  ArrayToTable(
      L, array, [L](unsigned char* v) { lua_pushboolean(L, *v != 0); }, vmark_core_free_bool_array);
}

// Elements come back as their unsigned value, as scalar unsigned results do.
void convertUintArrayToTable(lua_State* L, unsigned int** array) {
  ArrayToTable(
      L, array, [L](unsigned int* v) { lua_pushnumber(L, static_cast<lua_Number>(*v)); },
      vmark_core_free_uint_array);
}

void convertIntArrayToTable(lua_State* L, int** array) {
  ArrayToTable(
      L, array, [L](int* v) { lua_pushnumber(L, static_cast<lua_Number>(*v)); },
      vmark_core_free_int_array);
}

void convertStrArrayToTable(lua_State* L, char** array) {
  ArrayToTable(
      L, array, [L](char* v) { lua_pushstring(L, v); }, vmark_core_free_string_array);
}

void convertDblArrayToTable(lua_State* L, double** array) {
  ArrayToTable(
      L, array, [L](double* v) { lua_pushnumber(L, *v); }, vmark_core_free_double_array);
}

}  // extern "C"
