#pragma once

// Structure objects of the peripheral Lua module: the frame, its parts and
// every payload and error structure of the codec, with field access by name.
//
// A structure object is a pointer object whose type text is the structure's C
// text ("struct vcp2_message *", "union vcp2_message_cre *") and whose
// metatable is the structure's class, kept in the interpreter's registry.
// Objects made by a constructor own their zero-filled storage and free it
// when collected; objects read from a field point into their owner, own
// nothing and keep the owner alive while they live.
//
// Confined to the interpreter's thread.

#include <cstddef>
#include <cstdint>

extern "C" {
#include <lua.h>
}

namespace vcp2lua {

struct FieldDesc {
  enum Kind : std::uint8_t { kUnsigned, kSigned, kNested, kArray };
  const char* name;
  Kind kind;
  std::uint16_t offset;
  std::uint8_t width;   // bytes of one element (scalars and arrays)
  std::uint16_t count;  // elements of an array
  // Scalars: the C type text of values ("vcp2_address"); arrays: the type
  // text of their element pointer ("uint8_t *"); nested: the structure name.
  const char* type;
};

struct StructDesc {
  const char* name;  // "vcp2_message"
  const char* type;  // "struct vcp2_message *"
  std::size_t size;
  const FieldDesc* fields;
  std::size_t field_count;
};

struct StructList {
  const StructDesc* structs;
  std::size_t count;
};

// The frame and its parts, the version and the device address.
StructList FrameStructs();

// Registers each structure's class (its metatable in the registry's class
// table) and puts its constructor into the module table at index module.
void RegisterStructs(lua_State* L, int module, const StructList* lists, std::size_t count);

// The structure pointer of the argument at index: nil gives NULL; anything
// but a structure object of type raises the argument error of function.
void* StructArg(lua_State* L, int index, const char* function, const char* type);

// Any class's error record (they share one layout), or nil.
void* ErrorRecordArg(lua_State* L, int index, const char* function);

}  // namespace vcp2lua
