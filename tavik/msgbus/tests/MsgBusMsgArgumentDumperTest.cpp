#include "tavik/msgbus/MsgBusMsgArgumentDumper.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tavik/msgbus/MsgBusMsg.h"

namespace tavik::msgbus {
namespace {

void AppendObjectPath(MsgBusMsg& m) {
  const char* path = "/a/b";
  dbus_message_append_args(m.GetDBusMessage(), DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID);
}

void AppendArrayOfArrays(MsgBusMsg& m) {
  DBusMessageIter it, outer, inner;
  dbus_message_iter_init_append(m.GetDBusMessage(), &it);
  dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "ai", &outer);
  dbus_message_iter_open_container(&outer, DBUS_TYPE_ARRAY, "i", &inner);
  dbus_message_iter_close_container(&outer, &inner);
  dbus_message_iter_close_container(&it, &outer);
}

void AppendDictionary(MsgBusMsg& m) {
  DBusMessageIter it, dict, entry;
  dbus_message_iter_init_append(m.GetDBusMessage(), &it);
  dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{si}", &dict);
  dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  const char* key = "k";
  int value = 1;
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_INT32, &value);
  dbus_message_iter_close_container(&dict, &entry);
  dbus_message_iter_close_container(&it, &dict);
}

TEST(MsgBusMsgArgumentDumperTest, RendersEveryKindOfArgument) {
  const struct {
    const char* name;
    std::function<void(MsgBusMsg&)> fill;
    const char* plain;
    const char* typed;
  } kCases[] = {
      {"no arguments", [](MsgBusMsg&) {}, "[]", "[]"},
      {"example",
       [](MsgBusMsg& m) {
         m << 5 << "a" << std::vector<int>{1, 2};
       },
       R"([ 5, "a", [ 1, 2 ] ])",
       R"([ { "type" : "int32", "value" : 5 }, { "type" : "string", "value" : "a" }, )"
       R"({ "type" : "int32", "value" : [ 1, 2 ] } ])"},
      {"boolean", [](MsgBusMsg& m) { m << true; }, "[ true ]",
       R"([ { "type" : "boolean", "value" : true } ])"},
      {"small integers",
       [](MsgBusMsg& m) {
         m << static_cast<unsigned char>(255) << static_cast<short>(-2)
           << static_cast<unsigned short>(9) << 7u;
       },
       "[ 255, -2, 9, 7 ]",
       R"([ { "type" : "uint8", "value" : 255 }, { "type" : "int16", "value" : -2 }, )"
       R"({ "type" : "uint16", "value" : 9 }, { "type" : "uint32", "value" : 7 } ])"},
      {"64-bit as doubles", [](MsgBusMsg& m) { m << ~0ULL << -1LL; },
       "[ 18446744073709551616, -1 ]",
       R"([ { "type" : "uint64", "value" : 18446744073709551616 }, )"
       R"({ "type" : "int64", "value" : -1 } ])"},
      {"doubles", [](MsgBusMsg& m) { m << 0.5 << 0.1 << 1e21; },
       "[ 0.5, 0.10000000000000000555, 1e+21 ]", nullptr},
      {"empty array", [](MsgBusMsg& m) { m << std::vector<int>{}; }, "[ [] ]",
       R"([ { "type" : "int32", "value" : [] } ])"},
      {"string array",
       [](MsgBusMsg& m) {
         m << std::vector<std::string>{"x", "y"};
       },
       R"([ [ "x", "y" ] ])", R"([ { "type" : "string", "value" : [ "x", "y" ] } ])"},
      {"boolean array",
       [](MsgBusMsg& m) {
         m << std::deque<bool>{true, false};
       },
       "[ [ true, false ] ]", R"([ { "type" : "boolean", "value" : [ true, false ] } ])"},
      {"array of arrays", AppendArrayOfArrays, R"([ [ "???" ] ])",
       R"x([ { "type" : "unknown(97)", "value" : [ "???" ] } ])x"},
      {"dictionary", AppendDictionary, R"([ [ "???" ] ])",
       R"x([ { "type" : "unknown(101)", "value" : [ "???" ] } ])x"},
      {"object path", AppendObjectPath, R"([ "???" ])",
       R"x([ { "type" : "unknown(111)", "value" : "???" } ])x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    MsgBusMsg m(MsgBusMsg::MethodCall);
    c.fill(m);
    EXPECT_EQ(MsgBusMsgArgumentDumper(m).AsJson(false), c.plain);
    if (c.typed != nullptr) {
      EXPECT_EQ(MsgBusMsgArgumentDumper(m).AsJson(true), c.typed);
    }
  }
}

TEST(MsgBusMsgArgumentDumperTest, EscapesStrings) {
  const struct {
    std::string text;
    const char* json;
  } kCases[] = {
      {"\xC3\xA9", R"([ "\u00e9" ])"},         {"\xE2\x82\xAC", R"([ "\u20ac" ])"},
      {"q\"b\\", R"([ "q\"b\\" ])"},           {"l\nr\rt\tb\bf\f", R"([ "l\nr\rt\tb\bf\f" ])"},
      {"\x01x\x1F", R"([ "\u0001x\u001f" ])"}, {"\xF0\x9F\x98\x80", "[ \"\xF0\x9F\x98\x80\" ]"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    MsgBusMsg m(MsgBusMsg::MethodCall);
    const char* text = c.text.c_str();
    m << text;
    EXPECT_EQ(MsgBusMsgArgumentDumper(m).AsJson(false), c.json);
  }
}

TEST(MsgBusMsgArgumentDumperTest, SecondRenderingIsEmpty) {
  MsgBusMsg m(MsgBusMsg::Signal);
  m << 1 << 2;
  MsgBusMsgArgumentDumper dumper(m);
  EXPECT_EQ(dumper.AsJson(true),
            R"([ { "type" : "int32", "value" : 1 }, { "type" : "int32", "value" : 2 } ])");
  EXPECT_EQ(dumper.AsJson(false), "[]");
}

}  // namespace
}  // namespace tavik::msgbus
