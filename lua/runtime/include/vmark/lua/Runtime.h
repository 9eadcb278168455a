#pragma once

// The shared runtime of the Lua modules over the IPC core and the IPC
// interfaces: argument checks and their error texts, conversions between Lua
// values and C arguments and results, pointer objects for C handles, the
// table <-> core array converters, and the module opener.
//
// Every module links its own copy of this library; what must be common to
// all modules loaded into one interpreter (which userdata are pointer
// objects, and of which type) lives in the interpreter's registry.
//
// Errors are raised with lua_error, which leaves the calling frame by a long
// jump: the Raise* functions, CheckArgCount and ToUnsigned may only be called
// while no local of the caller has a destructor to run. Bound functions
// therefore check and convert every argument into plain locals before they
// call anything.

#include <cstddef>

extern "C" {
#include <lua.h>
}

namespace vmark::lua {

// The type text of handles and context pointers.
inline constexpr const char kVoidPointer[] = "void *";

// Raises "Error in <function> expected <min>..<max> args, got <n>" unless the
// count of arguments lies between min and max.
void CheckArgCount(lua_State* L, const char* function, int min, int max);
// Raises "Error in <function> (arg <arg>), expected '<expected>' got '<got>'",
// where got is the type text of the value at arg (see TypeText).
[[noreturn]] void RaiseArgError(lua_State* L, const char* function, int arg, const char* expected);
// Raises "number must not be negative".
[[noreturn]] void RaiseNegative(lua_State* L);

// The type text of a value: that of a pointer object, "userdata (unknown
// type)" for any other userdata, else the Lua type name.
const char* TypeText(lua_State* L, int index);

// Argument tests (nothing is converted).
bool IsPointerArg(lua_State* L, int index);                         // nil or any pointer object
bool IsTypedPointerArg(lua_State* L, int index, const char* type);  // nil or one of type
bool IsStringArg(lua_State* L, int index);                          // string, number or nil
bool IsNumberArg(lua_State* L, int index);                          // number or numeric string
bool IsBoolArg(lua_State* L, int index);                            // boolean only
bool IsTableArg(lua_State* L, int index);

// Conversions of arguments that passed their test. A released pointer object
// gives NULL, as nil does. Numbers are truncated toward zero and saturated at
// the type's limits; NaN gives 0. ToUnsigned raises RaiseNegative for a
// number below zero.
void* ToPointer(lua_State* L, int index);
const char* ToString(lua_State* L, int index);
int ToInt(lua_State* L, int index);
unsigned int ToUnsigned(lua_State* L, int index);
unsigned char ToBool(lua_State* L, int index);
double ToDouble(lua_State* L, int index);

// The same number conversions on a plain value.
int SaturateInt(double value);
unsigned int SaturateUnsigned(double value);

// Results. NULL pointers and strings push nil.
void PushPointer(lua_State* L, void* pointer, const char* type);
void PushString(lua_State* L, const char* text);
// Pushes a copy of text and frees it.
void PushOwnedString(lua_State* L, char* text);
void PushInt(lua_State* L, int value);
void PushUnsigned(lua_State* L, unsigned int value);  // 0 to 4294967295
void PushBool(lua_State* L, int value);

// The body of a pointer object. A userdata made elsewhere whose body begins
// with one (a structure object, say) becomes a pointer object of type through
// RegisterPointerObject; type is copied.
struct PointerObject {
  void* pointer;
  int released;
};
void RegisterPointerObject(lua_State* L, int index, const char* type);

// Marks the pointer object at index (if it is one) as released: the handle or
// uuid it held is gone, and later uses get NULL instead of freeing twice.
void MarkReleased(lua_State* L, int index);

struct Function {
  const char* name;
  lua_CFunction function;
};
struct Constant {
  const char* name;
  double value;
};

struct FunctionList {
  const Function* functions;
  std::size_t count;
};
struct ConstantList {
  const Constant* constants;
  std::size_t count;
};

// Builds a module: links the pointer-object registry, defines the globals
// swig_type and swig_equals, creates the module table with its metatable
// (__index, __newindex, .get, .set), stores it as the global name, adds the
// functions and constants, runs user. Leaves the module table on the stack
// and returns 1.
int OpenModule(lua_State* L, const char* name, const FunctionList* functions,
               std::size_t function_lists, const ConstantList* constants,
               std::size_t constant_lists, lua_CFunction user);

// vmark_core_logging_log with the text logged as it stands, never read as a
// format; a NULL text gives 1.
int LogVerbatim(void* cookie, int priority, const char* text);

// Runs a module's embedded Lua text in protected mode; a failure prints the
// message and a newline on standard error. The stack is left as it was.
int RunUserCode(lua_State* L, const char* code);

}  // namespace vmark::lua

// The table <-> core array converters, shared by every module (C linkage,
// exported by each module under these names).
extern "C" {
int getNumberOfTableEntries(lua_State* L, int index);
unsigned char** convertTableToBoolArray(lua_State* L, int index);
unsigned int** convertTableToUintArray(lua_State* L, int index);
int** convertTableToIntArray(lua_State* L, int index);
char** convertTableToStrArray(lua_State* L, int index);
double** convertTableToDblArray(lua_State* L, int index);
void convertBoolArrayToTable(lua_State* L, unsigned char** array);
void convertUintArrayToTable(lua_State* L, unsigned int** array);
void convertIntArrayToTable(lua_State* L, int** array);
void convertStrArrayToTable(lua_State* L, char** array);
void convertDblArrayToTable(lua_State* L, double** array);
}
