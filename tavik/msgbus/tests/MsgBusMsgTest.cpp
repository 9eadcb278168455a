#include "tavik/msgbus/MsgBusMsg.h"

#include <dbus/dbus.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tavik/msgbus/MsgBusObjectSelector.h"
#include "tavik/msgbus/MsgBusRemoteMethod.h"
#include "tavik/msgbus/MsgBusSignal.h"
#include "tavik/osa/Exception.h"

namespace tavik::msgbus {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string Signature(const MsgBusMsg& msg) {
  return dbus_message_get_signature(msg.GetDBusMessage());
}

std::string ThrownText(const std::function<void()>& f) {
  try {
    f();
  } catch (const tavik::osa::Exception& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

const MsgBusObjectSelector kRestart("com.vantrel.system.restart", "/com/vantrel/system/restart",
                                    "com.vantrel.system.restart");

TEST(MsgBusMsgTest, MethodAndSignalCarryTheirHeaderFields) {
  MsgBusRemoteMethod call(kRestart, "RequestRestart");
  EXPECT_EQ(call.GetType(), "method_call");
  EXPECT_EQ(call.GetDestination(), "com.vantrel.system.restart");
  EXPECT_EQ(call.GetPath(), "/com/vantrel/system/restart");
  EXPECT_EQ(call.GetInterface(), "com.vantrel.system.restart");
  EXPECT_EQ(call.GetName(), "RequestRestart");
  EXPECT_EQ(call.GetSender(), "");
  EXPECT_TRUE(call.IsExpectingResponse());

  MsgBusSignal signal(kRestart, "Restart");
  EXPECT_EQ(signal.GetType(), "signal");
  EXPECT_EQ(signal.GetDestination(), "");
  EXPECT_EQ(signal.GetPath(), "/com/vantrel/system/restart");
  EXPECT_EQ(signal.GetInterface(), "com.vantrel.system.restart");
  EXPECT_EQ(signal.GetName(), "Restart");
}

TEST(MsgBusMsgTest, RejectsInvalidKinds) {
  for (int kind : {0, 3, -1}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(ThrownText([&] { MsgBusMsg m(static_cast<MsgBusMsg::MsgBusMsgType>(kind)); }),
              "MsgBusMsg: Invalid msg type!");
  }
}

TEST(MsgBusMsgTest, AppendsEveryTypeWithItsCode) {
  MsgBusMsg m(MsgBusMsg::MethodCall);
  m << true << static_cast<unsigned char>(7) << static_cast<short>(-3)
    << static_cast<unsigned short>(3) << -5 << 5u << -6LL << 6ULL << 0.5 << "c" << std::string("s")
    << std::deque<bool>{true, false} << std::vector<unsigned char>{1} << std::vector<int>{}
    << std::vector<unsigned int>{9} << std::vector<double>{1.5} << std::vector<std::string>{"x"};
  EXPECT_EQ(Signature(m), "bynqiuxtdssabayaiauadas");

  MsgBusMsgArgumentReader r(m);
  bool b = false;
  unsigned char y = 0;
  short n = 0;
  unsigned short q = 0;
  int i = 0;
  unsigned int u = 0;
  long long x = 0;
  unsigned long long t = 0;
  double d = 0;
  std::string s1, s2;
  std::deque<bool> ab;
  std::vector<unsigned char> ay;
  std::vector<int> ai{4, 4};
  std::vector<unsigned int> au;
  std::vector<double> ad;
  std::vector<std::string> as;
  r >> b >> y >> n >> q >> i >> u >> x >> t >> d >> s1 >> s2 >> ab >> ay >> ai >> au >> ad >> as;
  EXPECT_TRUE(b);
  EXPECT_EQ(y, 7);
  EXPECT_EQ(n, -3);
  EXPECT_EQ(q, 3);
  EXPECT_EQ(i, -5);
  EXPECT_EQ(u, 5u);
  EXPECT_EQ(x, -6);
  EXPECT_EQ(t, 6u);
  EXPECT_EQ(d, 0.5);
  EXPECT_EQ(s1, "c");
  EXPECT_EQ(s2, "s");
  EXPECT_THAT(ab, ElementsAre(true, false));
  EXPECT_THAT(ay, ElementsAre(1));
  EXPECT_TRUE(ai.empty()) << "reading ai replaces the vector's content";
  EXPECT_THAT(au, ElementsAre(9u));
  EXPECT_THAT(ad, ElementsAre(1.5));
  EXPECT_THAT(as, ElementsAre("x"));
}

TEST(MsgBusMsgTest, ReadingStringArrayAppendsButNumberArrayReplaces) {
  MsgBusMsg m(MsgBusMsg::MethodCall);
  m << std::vector<std::string>{"c", "d"} << std::vector<int>{7, 8};
  std::vector<std::string> as{"a", "b"};
  std::vector<int> ai{1, 2, 3};
  MsgBusMsgArgumentReader(m) >> as >> ai;
  EXPECT_THAT(as, ElementsAre("a", "b", "c", "d"));
  EXPECT_THAT(ai, ElementsAre(7, 8));
}

TEST(MsgBusMsgTest, SeparateReadsOnTheMessageReadTheFirstArgument) {
  MsgBusMsg m(MsgBusMsg::MethodCall);
  m << 1 << 2;
  int a = 0, b = 0;
  m >> a;
  m >> b;
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  m >> a >> b;
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
}

TEST(MsgBusMsgTest, TypeChecksGiveExactTexts) {
  MsgBusMsg m(MsgBusMsg::MethodCall);
  m << 5u << std::string("s") << std::vector<std::string>{"x"};
  const struct {
    const char* name;
    std::function<void(MsgBusMsgArgumentReader&)> read;
    const char* text;
  } kCases[] = {
      {"int from uint32",
       [](auto& r) {
         int v;
         r >> v;
       },
       "MsgBusMsg argument mismatch (expected type 'i' but found type 'u')"},
      {"vector<int> from a non-array",
       [](auto& r) {
         std::vector<int> v;
         r >> v;
       },
       "MsgBusMsg argument mismatch (expected type 'a' but found type 'u')"},
      {"int past the end",
       [](auto& r) {
         unsigned u;
         std::string s;
         std::vector<std::string> as;
         r >> u >> s >> as;
         int v;
         r >> v;
       },
       "MsgBusMsg argument missing (expected type 'i')"},
      {"vector<int> from as",
       [](auto& r) {
         unsigned u;
         std::string s;
         std::vector<int> v;
         r >> u >> s >> v;
       },
       "MsgBusMsg argument mismatch (expected type 'i' but found type 's')"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    MsgBusMsgArgumentReader r(m);
    EXPECT_EQ(ThrownText([&] { c.read(r); }), c.text);
  }
  // A failed check leaves the position where it was.
  MsgBusMsgArgumentReader r(m);
  int wrong = 0;
  EXPECT_THROW(r >> wrong, tavik::osa::Exception);
  unsigned right = 0;
  r >> right;
  EXPECT_EQ(right, 5u);
  MsgBusMsg empty(MsgBusMsg::Signal);
  EXPECT_EQ(ThrownText([&] { empty >> wrong; }), "MsgBusMsg argument missing (expected type 'i')");
}

TEST(MsgBusMsgTest, StringsStopAtNulAndInvalidUtf8IsRefused) {
  MsgBusMsg m(MsgBusMsg::MethodCall);
  m << std::string("ab\0cd", 5);
  EXPECT_EQ(ThrownText([&] { m << std::string("\xC3\x28"); }),
            "MsgBusMsg: Out of Memory trying to append to msg!");
  EXPECT_EQ(ThrownText([&] {
              m << std::vector<std::string>{"ok", "\xFF"};
            }),
            "MsgBusMsg: Out of Memory trying to append to msg!");
  EXPECT_EQ(Signature(m), "s") << "failed appends keep what was there and add nothing";
  std::string s;
  m >> s;
  EXPECT_EQ(s, "ab");
}

TEST(MsgBusMsgTest, MalformedHeaderValuesThrowInsteadOfAborting) {
  MsgBusMsg m(MsgBusMsg::MethodCall);
  const struct {
    std::function<void()> set;
    const char* text;
  } kCases[] = {
      {[&] { m.SetMsgName("no.dots.allowed"); }, "dbus_message_set_member failed"},
      {[&] { m.SetMsgName(""); }, "dbus_message_set_member failed"},
      {[&] { m.SetMsgInterface("nodots"); }, "dbus_message_set_interface failed"},
      {[&] { m.SetMsgDestination("bad..name"); }, "dbus_message_set_destination failed"},
      {[&] { m.SetMsgPath("relative/path"); }, "dbus_message_set_path failed"},
      {[&] { m.SetMsgPath("/trailing/"); }, "dbus_message_set_path failed"},
      {[&] { m.SetMsgName("M\xC3"); }, "dbus_message_set_member failed"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ThrownText(c.set), c.text);
  }
  EXPECT_EQ(ThrownText([] { MsgBusSignal s("/ok", "also bad", "M"); }),
            "dbus_message_set_interface failed");
}

TEST(MsgBusMsgTest, CopyIsDeep) {
  MsgBusRemoteMethod call(kRestart, "RequestRestart");
  call << 1;
  MsgBusMsg copy(call);
  copy << 2;
  EXPECT_EQ(Signature(call), "i");
  EXPECT_EQ(Signature(copy), "ii");
  EXPECT_EQ(copy.GetName(), "RequestRestart");
}

TEST(MsgBusMsgTest, ErrorReplyCarriesFailedNameAndText) {
  MsgBusRemoteMethod call(kRestart, "RequestRestart");
  // A call that was never sent has nothing to answer.
  EXPECT_EQ(ThrownText([&] { delete call.MakeReplyMsg(); }),
            "MsgBusMsg: Trying to create msg from null ptr!");
  EXPECT_EQ(ThrownText([&] { delete call.MakeErrorMsg("x"); }),
            "MsgBusMsg: Trying to create msg from null ptr!");
  dbus_message_set_serial(call.GetDBusMessage(), 7);
  const struct {
    std::string text;
    std::string expected;
  } kCases[] = {
      {"unimplemented", "unimplemented"},
      {"bad \xFF byte", "bad ? byte"},
      {"\xC3\xA9t\xC3", "\xC3\xA9t?"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    std::unique_ptr<MsgBusMsg> error(call.MakeErrorMsg(c.text));
    EXPECT_EQ(error->GetType(), "error");
    EXPECT_STREQ(dbus_message_get_error_name(error->GetDBusMessage()),
                 "org.freedesktop.DBus.Error.Failed");
    std::string text;
    *error >> text;
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(dbus_message_get_reply_serial(error->GetDBusMessage()), 7u);
  }
  std::unique_ptr<MsgBusMsg> reply(call.MakeReplyMsg());
  EXPECT_EQ(reply->GetType(), "method_return");
}

}  // namespace
}  // namespace tavik::msgbus
