// The Lua module vmark_core: the flat API of the IPC core (status texts,
// initiator and target handles, logging, the settings and configuration
// stores) for scripts run by a Lua 5.1 interpreter.

#include "vmark/lua/CoreBindings.h"
#include "vmark/lua/Runtime.h"

extern "C" {

// The module's embedded Lua text, run when the module opens (none).
__attribute__((visibility("default"))) extern const char luaopen_vmark_core_luacode[];
const char luaopen_vmark_core_luacode[] = "";

__attribute__((visibility("default"))) int luaopen_vmark_core_user(lua_State* L) {
  return vmark::lua::RunUserCode(L, luaopen_vmark_core_luacode);
}

__attribute__((visibility("default"))) int luaopen_vmark_core(lua_State* L) {
  const vmark::lua::FunctionList functions[] = {vmark::lua::CoreFunctions()};
  const vmark::lua::ConstantList constants[] = {vmark::lua::CoreConstants()};
  return vmark::lua::OpenModule(L, "vmark_core", functions, 1, constants, 1,
                                &luaopen_vmark_core_user);
}

}  // extern "C"
