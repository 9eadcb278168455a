#include "vmark/core/Message.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "TestSockets.h"

namespace {

using vmark::lib::zmsg;
using vmark::test::MakeSocket;
using vmark::test::ReceiveFrames;
using vmark::test::SendFrames;

class MessageTest : public ::testing::Test {
 protected:
  MessageTest()
      : left_(MakeSocket(context_, zmq::socket_type::pair)),
        right_(MakeSocket(context_, zmq::socket_type::pair)) {
    left_.bind("inproc://message-test");
    right_.connect("inproc://message-test");
  }

  zmq::context_t context_;
  zmq::socket_t left_;
  zmq::socket_t right_;
};

TEST_F(MessageTest, IdentityPartsBecomeTextAndGoBackByteForByte) {
  const std::string short_id("\x00\x80\x00\x41\xff", 5);
  std::string long_id(17, '\0');
  for (int i = 1; i < 17; ++i)
    long_id[i] = static_cast<char>(i * 15);
  const std::string not_id("\x01\x80\x00\x41\xff", 5);
  SendFrames(left_, {short_id, long_id, not_id, std::string("ab\0cd", 5), ""});

  zmsg msg;
  ASSERT_TRUE(msg.recv(right_));
  ASSERT_EQ(msg.parts(), 5u);
  EXPECT_EQ(msg.frame(0), "@800041FF");
  EXPECT_EQ(msg.frame(1), "@0F1E2D3C4B5A69788796A5B4C3D2E1F0");
  EXPECT_EQ(msg.frame(2), std::string("\x01\x80", 2));  // text ends at the zero byte
  EXPECT_EQ(msg.frame(3), "ab");
  EXPECT_EQ(msg.frame(4), "");

  msg.send(right_);
  EXPECT_EQ(msg.parts(), 0u);
  auto frames = ReceiveFrames(left_);
  ASSERT_TRUE(frames);
  EXPECT_EQ(*frames,
            (std::vector<std::string>{short_id, long_id, std::string("\x01\x80", 2), "ab", ""}));
}

TEST_F(MessageTest, OnlyWellFormedIdentityTextsAreSentRaw) {
  const struct {
    std::string frame;
    std::string sent;
  } kCases[] = {
      {"@800041ff", std::string("\x00\x80\x00\x41\xff", 5)},  // lower case accepted
      {"@80004", "@80004"},
      {"@800041FF0", "@800041FF0"},
      {"@" + std::string(32, '1'), std::string(1, '\0') + std::string(16, '\x11')},
      {"@" + std::string(31, '1'), "@" + std::string(31, '1')},
      {"@" + std::string(33, '1'), "@" + std::string(33, '1')},
      {"X" + std::string(32, '1'), "X" + std::string(32, '1')},
      {"@cam/abcd", "@cam/abcd"},
      {"@800041FG", "@800041FG"},
      {"@ 800041F", "@ 800041F"},
      {"@" + std::string(31, '1') + "x", "@" + std::string(31, '1') + "x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.frame);
    zmsg msg;
    msg.push_back(c.frame);
    msg.send(left_);
    auto frames = ReceiveFrames(right_);
    ASSERT_TRUE(frames);
    EXPECT_EQ(*frames, std::vector<std::string>{c.sent});
  }

  unsigned char raw[17] = {0};
  for (int i = 1; i < 17; ++i)
    raw[i] = static_cast<unsigned char>(0xA0 + i);
  char* text = zmsg::encode_uuid(raw);
  EXPECT_STREQ(text, "@A1A2A3A4A5A6A7A8A9AAABACADAEAFB0");
  unsigned char* back = zmsg::decode_uuid(text);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 17),
            std::string(reinterpret_cast<char*>(raw), 17));
  delete[] text;
  delete[] back;
}

TEST_F(MessageTest, FrameEditing) {
  zmsg msg;
  EXPECT_EQ(msg.pop_front(), "");
  EXPECT_EQ(msg.parts(), 0u);
  msg.body_set("only");
  EXPECT_EQ(msg.parts(), 1u);
  msg.push_back("b");
  msg.push_back("c");
  msg.push_front("a");
  msg.body_set("z");
  ASSERT_EQ(msg.parts(), 4u);
  EXPECT_EQ(msg.pop_front(), "a");
  EXPECT_EQ(msg.frame(2), "z");
  msg.send(left_);  // nothing lost on the way
  EXPECT_EQ(*ReceiveFrames(right_), (std::vector<std::string>{"only", "b", "z"}));
  zmsg empty;
  empty.send(left_);
  EXPECT_FALSE(ReceiveFrames(right_, std::chrono::milliseconds(50)));
}

TEST(MessageFormatTest, ParseChecksTheSixFrames) {
  using vmark::lib::_vmarkIpcMessageType;
  const struct {
    std::vector<std::string> frames;
    bool valid;
    int type;  // -1: not set
  } kCases[] = {
      {{"", "CMD", "log/log", "", "u-1", "{}"}, true, 0},
      {{"", "RSP", "log/log", "", "u-1", "{}"}, true, 1},
      {{"", "EVT", "log/log", "", "", "{}"}, true, 2},
      {{"", "RDY", "log/log", "", "", ""}, true, 3},
      {{"", "RDY", "nolash", "", "", ""}, true, 3},
      {{"", "CMD", "log/log", "", "", "{}"}, false, 0},
      {{"", "CMD", "log/log", "", "u-1", ""}, false, 0},
      {{"", "RSP", "log/log", "", "", "{}"}, false, 1},
      {{"", "EVT", "log/log", "", "", ""}, false, 2},
      {{"", "RDY", "", "", "", ""}, false, 3},
      {{"", "CMD", "", "", "u-1", "{}"}, false, 0},
      {{"x", "CMD", "log/log", "", "u-1", "{}"}, false, 0},
      {{"", "CMD", "log/log", "x", "u-1", "{}"}, false, 0},
      {{"", "cmd", "log/log", "", "u-1", "{}"}, false, -1},
      {{"", "FOO", "log/log", "", "u-1", "{}"}, false, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.frames));
    zmsg msg;
    for (const auto& f : c.frames)
      msg.push_back(f);
    auto type = static_cast<_vmarkIpcMessageType>(99);
    std::string address, uuid, payload;
    EXPECT_EQ(vmark::lib::_vmarkIpcParseAnyMsg(msg, type, address, uuid, payload), c.valid);
    EXPECT_EQ(static_cast<int>(type), c.type == -1 ? 99 : c.type);
    EXPECT_EQ(msg.parts(), 0u);
    EXPECT_EQ(address, c.frames[2]);
    EXPECT_EQ(uuid, c.frames[4]);
    EXPECT_EQ(payload, c.frames[5]);
  }

  for (std::size_t count : {5u, 7u}) {
    zmsg msg;
    for (std::size_t i = 0; i < count; ++i)
      msg.push_back(i == 1 ? "CMD" : "x");
    vmark::lib::_vmarkIpcMessageType type;
    std::string address, uuid, payload;
    EXPECT_FALSE(vmark::lib::_vmarkIpcParseAnyMsg(msg, type, address, uuid, payload));
    EXPECT_EQ(msg.parts(), count);  // left as it was
  }

  zmsg rsp;
  vmark::lib::_vmarkIpcBuildMsg(rsp, vmark::lib::VMARK_IPC_MSG_RSP, "a/b", "u", "{}");
  std::string address, uuid, payload;
  EXPECT_FALSE(
      vmark::lib::_vmarkIpcParseMsg(rsp, vmark::lib::VMARK_IPC_MSG_CMD, address, uuid, payload));
  zmsg cmd;
  vmark::lib::_vmarkIpcBuildTargetMsg(cmd, vmark::lib::VMARK_IPC_MSG_CMD, "cat", "id/x", "u", "{}");
  std::string category, identifier;
  EXPECT_TRUE(vmark::lib::_vmarkIpcParseTargetMsg(cmd, vmark::lib::VMARK_IPC_MSG_CMD, category,
                                                  identifier, uuid, payload));
  EXPECT_EQ(category, "cat");
  EXPECT_EQ(identifier, "id/x");
}

TEST(MessageFormatTest, AddressSplitsAtTheFirstSlash) {
  const struct {
    const char* address;
    bool ok;
    const char* category;
    const char* identifier;
  } kCases[] = {
      {"log/log", true, "log", "log"}, {"a/b/c", true, "a", "b/c"},    {"a/", true, "a", ""},
      {"/b", true, "", "b"},           {"abc", false, "keep", "keep"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.address);
    std::string category = "keep", identifier = "keep";
    EXPECT_EQ(vmark::lib::_vmarkIpcParseIpcAddress(c.address, category, identifier), c.ok);
    EXPECT_EQ(category, c.category);
    EXPECT_EQ(identifier, c.identifier);
  }
}

TEST(MessageFormatTest, UuidsAreRandomVersionFourTexts) {
  vmark::lib::uuid generator;
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string text = generator.getUuid();
    ASSERT_EQ(text.size(), 36u);
    for (std::size_t j = 0; j < text.size(); ++j) {
      if (j == 8 || j == 13 || j == 18 || j == 23) {
        ASSERT_EQ(text[j], '-');
      } else {
        ASSERT_NE(std::string("0123456789abcdef").find(text[j]), std::string::npos) << text;
      }
    }
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 1000u);
  vmark::lib::uuid other;
  EXPECT_EQ(seen.count(other.getUuid()), 0u);
}

}  // namespace
