#include "Vcp2Struct.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "vmark/lua/Runtime.h"

extern "C" {
#include <lauxlib.h>

#include "vcp2/message/vcp2_frame.h"
}

namespace vcp2lua {
namespace {

// The registry's table of structure classes, by structure name.
constexpr const char kClasses[] = "vcp2_message.classes";

struct StructObject {
  vmark::lua::PointerObject base;
  int owned;
};

[[noreturn]] void Raise(lua_State* L, const char* message) {
  lua_pushstring(L, message);
  lua_error(L);
  std::abort();  // lua_error does not return
}

// Pushes the class metatable of the named structure (nil when unknown).
void PushClass(lua_State* L, const char* name) {
  lua_getfield(L, LUA_REGISTRYINDEX, kClasses);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_pushnil(L);
    return;
  }
  lua_getfield(L, -1, name);
  lua_remove(L, -2);
}

// Keeps the value at owner alive while the userdata on top lives.
void KeepOwner(lua_State* L, int owner) {
  lua_createtable(L, 1, 0);
  lua_pushvalue(L, owner);
  lua_rawseti(L, -2, 1);
  lua_setfenv(L, -2);
}

// Pushes a structure object of the class name over pointer.
void PushStruct(lua_State* L, void* pointer, const char* name, const char* type, bool owned) {
  auto* object = static_cast<StructObject*>(lua_newuserdata(L, sizeof(StructObject)));
  object->base.pointer = pointer;
  object->base.released = 0;
  object->owned = owned ? 1 : 0;
  vmark::lua::RegisterPointerObject(L, -1, type);
  PushClass(L, name);
  lua_setmetatable(L, -2);
}

const StructDesc* ClassDesc(lua_State* L, const char* name) {
  PushClass(L, name);
  const StructDesc* desc = nullptr;
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, ".desc");
    desc = static_cast<const StructDesc*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return desc;
}

// The storage of the structure object at index: a live object of type, or
// the argument error of function.
unsigned char* ObjectArg(lua_State* L, int index, const char* function, const char* type) {
  void* pointer = nullptr;
  if (!lua_isnil(L, index) && vmark::lua::IsTypedPointerArg(L, index, type))
    pointer = vmark::lua::ToPointer(L, index);
  if (pointer == nullptr)
    vmark::lua::RaiseArgError(L, function, index, type);
  return static_cast<unsigned char*>(pointer);
}

std::uint32_t ReadUnsigned(const unsigned char* at, int width) {
  if (width == 1)
    return at[0];
  if (width == 2) {
    std::uint16_t v;
    std::memcpy(&v, at, 2);
    return v;
  }
  std::uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

double ReadSigned(const unsigned char* at, int width) {
  const std::uint32_t bits = ReadUnsigned(at, width);
  if (width == 1)
    return static_cast<std::int8_t>(bits);
  if (width == 2)
    return static_cast<std::int16_t>(bits);
  return static_cast<std::int32_t>(bits);
}

// Stores the low width bytes of value, as a C assignment to the field would.
void Store(unsigned char* at, int width, std::uint32_t value) {
  if (width == 1) {
    at[0] = static_cast<std::uint8_t>(value);
  } else if (width == 2) {
    const auto v = static_cast<std::uint16_t>(value);
    std::memcpy(at, &v, 2);
  } else {
    std::memcpy(at, &value, 4);
  }
}

struct Access {
  const StructDesc* desc;
  const FieldDesc* field;
  const char* name;      // "<struct>::<field>"
  const char* function;  // "<struct>_<field>_get" or "_set"
};

Access Upvalues(lua_State* L) {
  return {static_cast<const StructDesc*>(lua_touserdata(L, lua_upvalueindex(1))),
          static_cast<const FieldDesc*>(lua_touserdata(L, lua_upvalueindex(2))),
          lua_tostring(L, lua_upvalueindex(3)), lua_tostring(L, lua_upvalueindex(4))};
}

int FieldGet(lua_State* L) {
  const Access a = Upvalues(L);
  vmark::lua::CheckArgCount(L, a.name, 1, 1);
  unsigned char* at = ObjectArg(L, 1, a.function, a.desc->type) + a.field->offset;
  switch (a.field->kind) {
    case FieldDesc::kUnsigned:
      lua_pushnumber(L, ReadUnsigned(at, a.field->width));
      break;
    case FieldDesc::kSigned:
      lua_pushnumber(L, ReadSigned(at, a.field->width));
      break;
    case FieldDesc::kNested: {
      const StructDesc* nested = ClassDesc(L, a.field->type);
      if (nested == nullptr) {
        lua_pushnil(L);
        break;
      }
      PushStruct(L, at, nested->name, nested->type, false);
      KeepOwner(L, 1);
      break;
    }
    case FieldDesc::kArray:
      vmark::lua::PushPointer(L, at, a.field->type);
      KeepOwner(L, 1);
      break;
  }
  return 1;
}

int FieldSet(lua_State* L) {
  const Access a = Upvalues(L);
  if (a.field->kind == FieldDesc::kNested)
    Raise(L, "This variable is immutable");
  vmark::lua::CheckArgCount(L, a.name, 2, 2);
  unsigned char* at = ObjectArg(L, 1, a.function, a.desc->type) + a.field->offset;
  switch (a.field->kind) {
    case FieldDesc::kUnsigned:
      if (!vmark::lua::IsNumberArg(L, 2))
        vmark::lua::RaiseArgError(L, a.name, 2, a.field->type);
      Store(at, a.field->width, vmark::lua::ToUnsigned(L, 2));
      break;
    case FieldDesc::kSigned:
      if (!vmark::lua::IsNumberArg(L, 2))
        vmark::lua::RaiseArgError(L, a.name, 2, a.field->type);
      Store(at, a.field->width, static_cast<std::uint32_t>(vmark::lua::ToInt(L, 2)));
      break;
    case FieldDesc::kArray: {
      // The whole array is copied from a pointer to an array of the same
      // element type; nil points nowhere and is refused.
      const void* from = nullptr;
      if (!lua_isnil(L, 2) && vmark::lua::IsTypedPointerArg(L, 2, a.field->type))
        from = vmark::lua::ToPointer(L, 2);
      if (from == nullptr)
        vmark::lua::RaiseArgError(L, a.name, 2, a.field->type);
      std::memmove(at, from, static_cast<std::size_t>(a.field->width) * a.field->count);
      break;
    }
    case FieldDesc::kNested:
      break;
  }
  return 0;
}

int ObjectIndex(lua_State* L) {
  if (!lua_getmetatable(L, 1))
    return 0;
  const int mt = lua_gettop(L);
  lua_getfield(L, mt, ".get");
  lua_pushvalue(L, 2);
  lua_rawget(L, -2);
  if (lua_isfunction(L, -1)) {
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    return 1;
  }
  lua_settop(L, mt);
  lua_getfield(L, mt, ".fn");
  lua_pushvalue(L, 2);
  lua_rawget(L, -2);
  return 1;
}

int ObjectNewIndex(lua_State* L) {
  if (lua_getmetatable(L, 1)) {
    lua_getfield(L, -1, ".set");
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    if (lua_isfunction(L, -1)) {
      lua_pushvalue(L, 1);
      lua_pushvalue(L, 3);
      lua_call(L, 2, 0);
      return 0;
    }
  }
  char message[256];
  std::snprintf(message, sizeof message, "%s has no field '%s'", vmark::lua::TypeText(L, 1),
                lua_isstring(L, 2) ? lua_tostring(L, 2) : "?");
  Raise(L, message);
}

int ObjectGc(lua_State* L) {
  auto* object = static_cast<StructObject*>(lua_touserdata(L, 1));
  if (object != nullptr && object->owned && object->base.pointer != nullptr) {
    std::free(object->base.pointer);
    object->base.pointer = nullptr;
  }
  return 0;
}

int ObjectToString(lua_State* L) {
  auto* object = static_cast<StructObject*>(lua_touserdata(L, 1));
  lua_pushfstring(L, "<%s at %p>", vmark::lua::TypeText(L, 1),
                  object != nullptr ? object->base.pointer : nullptr);
  return 1;
}

// After disowning, collecting the object no longer frees its structure.
int ObjectDisown(lua_State* L) {
  if (lua_type(L, 1) == LUA_TUSERDATA && lua_getmetatable(L, 1)) {
    lua_getfield(L, -1, ".desc");
    const bool is_struct = lua_islightuserdata(L, -1);
    lua_pop(L, 2);
    if (is_struct)
      static_cast<StructObject*>(lua_touserdata(L, 1))->owned = 0;
  }
  return 0;
}

int Construct(lua_State* L) {
  const auto* desc = static_cast<const StructDesc*>(lua_touserdata(L, lua_upvalueindex(1)));
  vmark::lua::CheckArgCount(L, lua_tostring(L, lua_upvalueindex(2)), 0, 0);
  // The object exists before its storage, so a failed allocation leaks nothing.
  PushStruct(L, nullptr, desc->name, desc->type, true);
  void* storage = std::calloc(1, desc->size > 0 ? desc->size : 1);
  if (storage == nullptr)
    Raise(L, "not enough memory");
  static_cast<StructObject*>(lua_touserdata(L, -1))->base.pointer = storage;
  return 1;
}

void PushField(lua_State* L, const StructDesc* desc, const FieldDesc* field, const char* suffix) {
  lua_pushlightuserdata(L, const_cast<StructDesc*>(desc));
  lua_pushlightuserdata(L, const_cast<FieldDesc*>(field));
  lua_pushfstring(L, "%s::%s", desc->name, field->name);
  lua_pushfstring(L, "%s_%s_%s", desc->name, field->name, suffix);
  lua_pushcclosure(L, std::strcmp(suffix, "get") == 0 ? FieldGet : FieldSet, 4);
}

void RegisterOne(lua_State* L, int module, int classes, const StructDesc* desc) {
  lua_newtable(L);
  const int mt = lua_gettop(L);
  lua_pushcfunction(L, ObjectIndex);
  lua_setfield(L, mt, "__index");
  lua_pushcfunction(L, ObjectNewIndex);
  lua_setfield(L, mt, "__newindex");
  lua_pushcfunction(L, ObjectGc);
  lua_setfield(L, mt, "__gc");
  lua_pushcfunction(L, ObjectToString);
  lua_setfield(L, mt, "__tostring");
  lua_pushcfunction(L, ObjectDisown);
  lua_setfield(L, mt, "__disown");
  lua_pushstring(L, desc->name);
  lua_setfield(L, mt, ".type");
  lua_pushlightuserdata(L, const_cast<StructDesc*>(desc));
  lua_setfield(L, mt, ".desc");
  lua_newtable(L);
  const int get = lua_gettop(L);
  lua_newtable(L);
  const int set = lua_gettop(L);
  for (std::size_t i = 0; i < desc->field_count; ++i) {
    PushField(L, desc, &desc->fields[i], "get");
    lua_setfield(L, get, desc->fields[i].name);
    PushField(L, desc, &desc->fields[i], "set");
    lua_setfield(L, set, desc->fields[i].name);
  }
  lua_setfield(L, mt, ".set");
  lua_setfield(L, mt, ".get");
  lua_newtable(L);
  lua_pushcfunction(L, ObjectDisown);
  lua_setfield(L, -2, "__disown");
  lua_setfield(L, mt, ".fn");
  lua_setfield(L, classes, desc->name);

  lua_pushlightuserdata(L, const_cast<StructDesc*>(desc));
  lua_pushfstring(L, "%s::%s", desc->name, desc->name);
  lua_pushcclosure(L, Construct, 2);
  lua_setfield(L, module, desc->name);
}

#define FIELD(S, F, KIND, WIDTH, COUNT, TYPE) \
  { #F, FieldDesc::KIND, static_cast < std::uint16_t>(offsetof(S, F)), WIDTH, COUNT, TYPE }

const FieldDesc kRouting[] = {
    FIELD(vcp2_message_routing, application_address, kUnsigned, 2, 0, "vcp2_address"),
    FIELD(vcp2_message_routing, peripheral_address, kUnsigned, 2, 0, "vcp2_address"),
    FIELD(vcp2_message_routing, uuid, kUnsigned, 4, 0, "vcp2_uuid"),
    FIELD(vcp2_message_routing, type, kUnsigned, 1, 0, "vcp2_message_type"),
};
const FieldDesc kMessage[] = {
    FIELD(vcp2_message, route, kNested, 0, 0, "vcp2_message_routing"),
    FIELD(vcp2_message, cre, kNested, 0, 0, "vcp2_message_cre"),
};
const FieldDesc kCre[] = {
    FIELD(vcp2_message_cre, dummy, kArray, 1, VCP2_MESSAGE_PAYLOAD_SIZE + 1, "uint8_t *"),
    FIELD(vcp2_message_cre, c, kNested, 0, 0, "vcp2_message_cre_c"),
    FIELD(vcp2_message_cre, r, kNested, 0, 0, "vcp2_message_cre_r"),
    FIELD(vcp2_message_cre, e, kNested, 0, 0, "vcp2_message_cre_e"),
};
const FieldDesc kCreC[] = {
    FIELD(vcp2_message_cre_c, opcode, kUnsigned, 1, 0, "vcp2_cre_command_opcode"),
    FIELD(vcp2_message_cre_c, payload, kArray, 1, VCP2_MESSAGE_PAYLOAD_SIZE, "uint8_t *"),
};
const FieldDesc kCreR[] = {
    FIELD(vcp2_message_cre_r, error, kUnsigned, 1, 0, "vcp2_cre_response_error"),
    FIELD(vcp2_message_cre_r, pei, kNested, 0, 0, "vcp2_message_cre_r_pei"),
};
const FieldDesc kCreRPei[] = {
    FIELD(vcp2_message_cre_r_pei, payload, kArray, 1, VCP2_MESSAGE_PAYLOAD_SIZE, "uint8_t *"),
    FIELD(vcp2_message_cre_r_pei, ei, kNested, 0, 0, "vcp2_error_info"),
};
const FieldDesc kCreE[] = {
    FIELD(vcp2_message_cre_e, id, kUnsigned, 1, 0, "vcp2_cre_event_id"),
    FIELD(vcp2_message_cre_e, payload, kArray, 1, VCP2_MESSAGE_PAYLOAD_SIZE, "uint8_t *"),
};
const FieldDesc kErrorInfo[] = {
    FIELD(vcp2_error_info, peripheral_address, kUnsigned, 2, 0, "vcp2_address"),
    FIELD(vcp2_error_info, id, kUnsigned, 2, 0, "vcp2_cre_response_error_id"),
    FIELD(vcp2_error_info, payload, kArray, 1, VCP2_MESSAGE_ERROR_INFO_PAYLOAD_SIZE, "uint8_t *"),
};
const FieldDesc kVersion[] = {
    FIELD(vcp2_version, major, kUnsigned, 1, 0, "uint8_t"),
    FIELD(vcp2_version, minor, kUnsigned, 1, 0, "uint8_t"),
};
const FieldDesc kDeviceAddress[] = {
    FIELD(vcp2_device_address, address, kUnsigned, 2, 0, "vcp2_address"),
    FIELD(vcp2_device_address, index, kUnsigned, 1, 0, "uint8_t"),
};

#undef FIELD

#define STRUCT(KIND, S, FIELDS) \
  { #S, KIND " " #S " *", sizeof(S), FIELDS, std::size(FIELDS) }

const StructDesc kFrameStructs[] = {
    STRUCT("struct", vcp2_message, kMessage),
    STRUCT("struct", vcp2_message_routing, kRouting),
    STRUCT("union", vcp2_message_cre, kCre),
    STRUCT("struct", vcp2_message_cre_c, kCreC),
    STRUCT("struct", vcp2_message_cre_r, kCreR),
    STRUCT("union", vcp2_message_cre_r_pei, kCreRPei),
    STRUCT("struct", vcp2_message_cre_e, kCreE),
    STRUCT("struct", vcp2_error_info, kErrorInfo),
    STRUCT("struct", vcp2_version, kVersion),
    STRUCT("struct", vcp2_device_address, kDeviceAddress),
};

#undef STRUCT

}  // namespace

StructList FrameStructs() {
  return {kFrameStructs, std::size(kFrameStructs)};
}

void RegisterStructs(lua_State* L, int module, const StructList* lists, std::size_t count) {
  lua_getfield(L, LUA_REGISTRYINDEX, kClasses);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kClasses);
  }
  const int classes = lua_gettop(L);
  for (std::size_t list = 0; list < count; ++list)
    for (std::size_t i = 0; i < lists[list].count; ++i)
      RegisterOne(L, module, classes, &lists[list].structs[i]);
  lua_pop(L, 1);
}

void* StructArg(lua_State* L, int index, const char* function, const char* type) {
  if (!vmark::lua::IsTypedPointerArg(L, index, type))
    vmark::lua::RaiseArgError(L, function, index, type);
  return vmark::lua::ToPointer(L, index);
}

void* ErrorRecordArg(lua_State* L, int index, const char* function) {
  static constexpr char kPrefix[] = "struct vcp2_error_";
  static constexpr char kSuffix[] = "_error *";
  if (lua_isnil(L, index))
    return nullptr;
  const char* type = vmark::lua::TypeText(L, index);
  const std::size_t n = std::strlen(type);
  const bool record =
      lua_type(L, index) == LUA_TUSERDATA && std::strncmp(type, kPrefix, sizeof kPrefix - 1) == 0 &&
      std::strncmp(type, "struct vcp2_error_payload_", 26) != 0 && n > sizeof kSuffix - 1 &&
      std::strcmp(type + n - (sizeof kSuffix - 1), kSuffix) == 0;
  if (!record)
    vmark::lua::RaiseArgError(L, function, index, "struct vcp2_error_common_error *");
  return vmark::lua::ToPointer(L, index);
}

}  // namespace vcp2lua
