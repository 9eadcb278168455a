#pragma once

// The bound functions and constants of the IPC core that every module
// carries (generated into core_bindings.cpp by tools/codegen/ipc_lua_gen.py).

#include "vmark/lua/Runtime.h"

namespace vmark::lua {

// The 70 functions of the core's flat API and its 31 constants.
FunctionList CoreFunctions();
ConstantList CoreConstants();
// The ten allocation and release functions of core arrays that the interface
// modules add.
FunctionList ArrayFunctions();

}  // namespace vmark::lua
