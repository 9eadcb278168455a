// The shared Lua runtime inside this process: the table <-> core array
// converters, the number conversions at the C types' limits, and the verbatim
// logging of vmark_core_logging_log.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}

#include "SyslogCapture.h"
#include "vmark/core/Status.h"
#include "vmark/lua/CoreBindings.h"
#include "vmark/lua/Runtime.h"

namespace {

class LuaRuntimeTest : public ::testing::Test {
 protected:
  LuaRuntimeTest() : L(luaL_newstate()) { luaL_openlibs(L); }
  ~LuaRuntimeTest() override { lua_close(L); }

  // Leaves the value of a Lua expression on the stack; its index.
  int Push(const std::string& expression) {
    EXPECT_EQ(luaL_dostring(L, ("return " + expression).c_str()), 0) << lua_tostring(L, -1);
    return lua_gettop(L);
  }
  // Runs a chunk; its error message, empty when it ran.
  std::string Run(const std::string& chunk) {
    if (luaL_dostring(L, chunk.c_str()) == 0)
      return "";
    std::string message = lua_tostring(L, -1);
    lua_pop(L, 1);
    return message;
  }

  lua_State* L;
};

TEST_F(LuaRuntimeTest, EntriesCountEveryKey) {
  EXPECT_EQ(getNumberOfTableEntries(L, Push("{}")), 0);
  EXPECT_EQ(getNumberOfTableEntries(L, Push("{1, 2, 3}")), 3);
  EXPECT_EQ(getNumberOfTableEntries(L, Push("{1, 2, x = 'y', [10] = 4}")), 4);
}

TEST_F(LuaRuntimeTest, TablesBecomeCoreArraysOnlyWhenEveryEntryFits) {
  struct Case {
    const char* table;
    bool converts;
  };
  // Same cases for every element type, with a value of the right Lua type.
  const Case kIntCases[] = {
      {"{}", true},
      {"{1, -2, 3.9}", true},
      {"{1, 2, x = 3}", false},       // three entries, entry 3 is nil
      {"{1, '2'}", false},            // numeric strings are refused
      {"{[1] = 1, [3] = 3}", false},  // a gap
      {"{[0] = 1}", false},
      {"{true}", false},
  };
  for (const auto& c : kIntCases) {
    SCOPED_TRACE(c.table);
    int** ints = convertTableToIntArray(L, Push(c.table));
    EXPECT_EQ(ints != nullptr, c.converts);
    vmark_core_free_int_array(ints);
    double** doubles = convertTableToDblArray(L, Push(c.table));
    EXPECT_EQ(doubles != nullptr, c.converts);
    vmark_core_free_double_array(doubles);
    unsigned int** uints = convertTableToUintArray(L, Push(c.table));
    EXPECT_EQ(uints != nullptr, c.converts);
    vmark_core_free_uint_array(uints);
  }
  lua_settop(L, 0);

  char** strings = convertTableToStrArray(L, Push("{'a', 'b\\0c', ''}"));
  ASSERT_NE(strings, nullptr);
  EXPECT_STREQ(strings[0], "a");
  EXPECT_STREQ(strings[1], "b");  // a C string ends at its first NUL
  EXPECT_STREQ(strings[2], "");
  EXPECT_EQ(strings[3], nullptr);
  vmark_core_free_string_array(strings);
  EXPECT_EQ(convertTableToStrArray(L, Push("{'a', 5}")), nullptr);  // numbers are refused

  unsigned char** bools = convertTableToBoolArray(L, Push("{true, false}"));
  ASSERT_NE(bools, nullptr);
  EXPECT_EQ(*bools[0], 1);
  EXPECT_EQ(*bools[1], 0);
  EXPECT_EQ(bools[2], nullptr);
  vmark_core_free_bool_array(bools);
  EXPECT_EQ(convertTableToBoolArray(L, Push("{true, 1}")), nullptr);

  int** empty = convertTableToIntArray(L, Push("{}"));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], nullptr);
  vmark_core_free_int_array(empty);
}

TEST_F(LuaRuntimeTest, NumbersOutsideTheCTypeSaturate) {
  const int ints = Push("{2.9, -2.9, 1e12, -1e12, 0/0, math.huge, -math.huge}");
  int** converted = convertTableToIntArray(L, ints);
  ASSERT_NE(converted, nullptr);
  const int expected[] = {2, -2, INT_MAX, INT_MIN, 0, INT_MAX, INT_MIN};
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(*converted[i], expected[i]) << i;
  vmark_core_free_int_array(converted);

  unsigned int** uints = convertTableToUintArray(L, Push("{4294967295, 1e20, -1, 0/0}"));
  ASSERT_NE(uints, nullptr);
  EXPECT_EQ(*uints[0], 4294967295u);
  EXPECT_EQ(*uints[1], UINT_MAX);
  EXPECT_EQ(*uints[2], 4294967295u);  // a negative integer keeps its bits
  EXPECT_EQ(*uints[3], 0u);
  vmark_core_free_uint_array(uints);

  EXPECT_EQ(vmark::lua::SaturateUnsigned(std::nan("")), 0u);
  EXPECT_EQ(vmark::lua::SaturateInt(-0.5), 0);
}

TEST_F(LuaRuntimeTest, CoreArraysComeBackAsSequences) {
  unsigned int** uints = vmark_core_alloc_uint_array(2);
  *uints[0] = 4294967295u;
  *uints[1] = 2147483648u;
  convertUintArrayToTable(L, uints);  // frees the array
  lua_setglobal(L, "t");
  EXPECT_EQ(Run("assert(#t == 2 and t[1] == 4294967295 and t[2] == 2147483648)"), "");

  char** strings = vmark_core_alloc_string_array(0);
  convertStrArrayToTable(L, strings);
  lua_setglobal(L, "empty");
  EXPECT_EQ(Run("assert(type(empty) == 'table' and next(empty) == nil)"), "");

  convertDblArrayToTable(L, nullptr);
  EXPECT_TRUE(lua_isnil(L, -1));
}

TEST_F(LuaRuntimeTest, LoggedTextIsNeverAFormat) {
  const vmark::lua::FunctionList functions[] = {vmark::lua::CoreFunctions()};
  const vmark::lua::ConstantList constants[] = {vmark::lua::CoreConstants()};
  vmark::lua::OpenModule(L, "vmark_core", functions, 1, constants, 1, nullptr);
  lua_pop(L, 1);
  vmark::lua::PushPointer(L, vmark::test::VerboseLogCookie(), vmark::lua::kVoidPointer);
  lua_setglobal(L, "cookie");
  vmark::test::TakeLoggedLines();
  EXPECT_EQ(Run("assert(vmark_core.vmark_core_logging_log(cookie, 3, '100%s %n done') == 0)"), "");
  EXPECT_TRUE(vmark::test::Logged(vmark::test::TakeLoggedLines(), 3, "100%s %n done"));
  EXPECT_EQ(Run("assert(vmark_core.vmark_core_logging_log(cookie, 3, nil) == 1)"), "");
}

TEST_F(LuaRuntimeTest, EmbeddedCodeFailsWithoutLeavingTheStack) {
  lua_pushinteger(L, 7);
  EXPECT_EQ(vmark::lua::RunUserCode(L, ""), 0);
  EXPECT_EQ(vmark::lua::RunUserCode(L, "ran = true"), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(vmark::lua::RunUserCode(L, "error('boom', 0)"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "boom\n");
  EXPECT_EQ(lua_gettop(L), 1);
  EXPECT_EQ(Run("assert(ran == true)"), "");
}

TEST_F(LuaRuntimeTest, PointerObjectsAreKnownAcrossModulesByTheRegistry) {
  int value = 0;
  vmark::lua::PushPointer(L, &value, "int *");
  lua_setglobal(L, "p");
  // A second module's opener links the same registry table.
  const vmark::lua::FunctionList none[] = {{nullptr, 0}};
  vmark::lua::OpenModule(L, "first", none, 1, nullptr, 0, nullptr);
  vmark::lua::OpenModule(L, "second", none, 1, nullptr, 0, nullptr);
  lua_settop(L, 0);
  EXPECT_EQ(Run("assert(swig_type(p) == 'int *' and swig_type(io.stdout) == "
                "'userdata (unknown type)' and swig_type(nil) == 'nil')"),
            "");
  lua_getglobal(L, "p");
  EXPECT_EQ(vmark::lua::ToPointer(L, 1), &value);
  vmark::lua::MarkReleased(L, 1);
  EXPECT_EQ(vmark::lua::ToPointer(L, 1), nullptr);
  EXPECT_TRUE(vmark::lua::IsTypedPointerArg(L, 1, "int *"));
  EXPECT_FALSE(vmark::lua::IsTypedPointerArg(L, 1, "char **"));
  vmark::lua::PushPointer(L, nullptr, "int *");
  EXPECT_TRUE(lua_isnil(L, -1));
}

}  // namespace
