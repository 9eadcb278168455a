// Every value shape of the function bindings on the wire, on a test-only
// interface (CbusShapes.toml): python3-dbus peers on the other side.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "CbusTestSupport.h"
#include "tavik/cbus/CbusShapes.h"

namespace tavik::cbus {
namespace {

using namespace tavik::interfaces::wiretest;  // NOLINT: sample helpers and tables
using testing::ArrayInput;
using testing::Bools;
using testing::Fill;
using testing::LogCapture;
using testing::LoopThread;
using testing::MallocCopy;
using testing::Numbers;
using testing::Texts;

const InterfaceTable kShapes{"com.vantrel.test.cbusShapes",
                             "/com/vantrel/test/cbusShapes",
                             {
                                 {"Nothing", "", nullptr},
                                 {"Scalars", "suibd", "suibd"},
                                 {"Arrays", "asabaiauad", "asabaiauad"},
                                 {"Middle", "uu", "u"},
                                 {"OneWay", "sbd", nullptr},
                                 {"NoInput", "", "b"},
                             },
                             {
                                 {"Values", "suibd"},
                                 {"Empty", ""},
                                 {"Record", "sub"},
                             }};

// The provider's operations: each logs what it received and answers the
// sample values of its reply signature. The user data is the CallLog.
CallLog& LogOf(void* user_data) {
  return *static_cast<CallLog*>(user_data);
}

int Nothing(void* user_data) {
  LogOf(user_data).Add("Nothing");
  return 1;
}

int Scalars(const char* text, uint32_t count, int32_t offset, dbus_bool_t flag, double ratio,
            char** out_text, uint32_t* out_count, int32_t* out_offset, dbus_bool_t* out_flag,
            double* out_ratio, void* user_data) {
  LogOf(user_data).Add("Scalars", std::string(text), count, offset, flag != 0, ratio);
  *out_text = MallocCopy(S(0));
  *out_count = U(1);
  *out_offset = I(2);
  // Any non-zero word stands for true; the reply carries 0 or 1.
  *out_flag = B(3) ? 7 : 0;
  *out_ratio = D(4);
  return 1;
}

int Arrays(msgbus_array texts, msgbus_array flags, msgbus_array ints, msgbus_array uints,
           msgbus_array doubles, GArray* out_texts, GArray* out_flags, GArray* out_ints,
           GArray* out_uints, GArray* out_doubles, void* user_data) {
  LogOf(user_data).Add("Arrays", Texts(texts), Bools(flags), Numbers<int32_t>(ints),
                       Numbers<uint32_t>(uints), Numbers<double>(doubles));
  if (texts.count == 0)
    return 1;  // empty in, empty out
  const Json reply = Sample("asabaiauad");
  Fill(out_texts, "as", reply[0]);
  Fill(out_flags, "ab", reply[1]);
  Fill(out_ints, "ai", reply[2]);
  Fill(out_uints, "au", reply[3]);
  Fill(out_doubles, "ad", reply[4]);
  return 1;
}

int Middle(uint32_t first, uint32_t* result, uint32_t second, void* user_data) {
  LogOf(user_data).Add("Middle", first, second);
  *result = U(0);
  return 1;
}

int OneWay(const char* text, dbus_bool_t flag, double ratio, void* user_data) {
  LogOf(user_data).Add("OneWay", std::string(text), flag != 0, ratio);
  return 1;
}

int NoInput(dbus_bool_t* flag, void* user_data) {
  LogOf(user_data).Add("NoInput");
  *flag = B(0);
  return 1;
}

const com_vantrel_test_cbusShapes_ops kOps = {Nothing, Scalars, Arrays, Middle, OneWay, NoInput};

int OnValues(const char* text, uint32_t count, int32_t offset, dbus_bool_t flag, double ratio,
             void* user_data) {
  LogOf(user_data).Add("Values", std::string(text), count, offset, flag != 0, ratio);
  return 0;
}
int OnEmpty(void* user_data) {
  LogOf(user_data).Add("Empty");
  return 0;
}
int OnRecord(const char* bank, uint32_t index, dbus_bool_t state, void* user_data) {
  LogOf(user_data).Add("Record", std::string(bank), index, state != 0);
  return 0;
}

// Libtavik-cbus keeps providers and listeners for the life of the process:
// each test runs in a process of its own, as CTest runs them.
class ShapesTest : public WireTest {
 protected:
  void SetUp() override {
    WireTest::SetUp();
    loop_ = std::make_unique<LoopThread>();
    ASSERT_EQ(loop_->Run([this] { return msgbus_connect(&bus_); }), 1);
  }
  void TearDown() override {
    loop_->Run([this] { return msgbus_disconnect(&bus_); });
    loop_.reset();
    WireTest::TearDown();
  }

  LogCapture log_;
  std::unique_ptr<LoopThread> loop_;
  msgbus_handle* bus_ = nullptr;
};

TEST_F(ShapesTest, ProviderReceivesAndAnswersEveryShape) {
  CallLog calls;
  ASSERT_EQ(loop_->Run([&] {
    return msgbus_register_com_vantrel_test_cbusShapes_provider(&bus_, &kOps, &calls);
  }),
            1);
  ExpectServerAnswers(kShapes, calls);
  EXPECT_TRUE(log_.Lines().empty()) << log_.Lines().front();
}

TEST_F(ShapesTest, ClientSendsEveryShapeAndReadsTheReplies) {
  ExpectProxySends(kShapes, [&] {
    loop_->Run([&] {
      msgbus_handle** bus = &bus_;
      EXPECT_EQ(com_vantrel_test_cbusShapes_Nothing(bus), 1);

      const char* text = nullptr;
      uint32_t count = 0;
      int32_t offset = 0;
      dbus_bool_t flag = 5;
      double ratio = 0;
      // A boolean in-value other than 0 or 1 travels as true.
      EXPECT_EQ(com_vantrel_test_cbusShapes_Scalars(bus, S(0).c_str(), U(1), I(2), B(3) ? 9 : 0,
                                                    D(4), &text, &count, &offset, &flag, &ratio),
                1);
      EXPECT_EQ(Json::array({text, count, offset, flag != 0, ratio}), Sample("suibd"));
      free(const_cast<char*>(text));

      const Json in = Sample("asabaiauad");
      ArrayInput keep[5];
      msgbus_array results[5] = {};
      EXPECT_EQ(
          com_vantrel_test_cbusShapes_Arrays(
              bus, keep[0].Record("as", in[0]), keep[1].Record("ab", in[1]),
              keep[2].Record("ai", in[2]), keep[3].Record("au", in[3]), keep[4].Record("ad", in[4]),
              &results[0], &results[1], &results[2], &results[3], &results[4]),
          1);
      EXPECT_EQ(Json::array({Texts(results[0]), Bools(results[1]), Numbers<int32_t>(results[2]),
                             Numbers<uint32_t>(results[3]), Numbers<double>(results[4])}),
                Sample("asabaiauad"));
      // A string vector ends with a null entry.
      EXPECT_EQ(static_cast<char**>(results[0].elements)[results[0].count], nullptr);
      dbus_free_string_array(static_cast<char**>(results[0].elements));
      for (int i = 1; i < 5; ++i)
        free(results[i].elements);

      uint32_t middle = 0;
      EXPECT_EQ(com_vantrel_test_cbusShapes_Middle(bus, U(0), &middle, U(1)), 1);
      EXPECT_EQ(middle, U(0));
      EXPECT_EQ(com_vantrel_test_cbusShapes_OneWay(bus, S(0).c_str(), B(1), D(2)), 1);
      dbus_bool_t no_input = 3;
      EXPECT_EQ(com_vantrel_test_cbusShapes_NoInput(bus, &no_input), 1);
      EXPECT_EQ(no_input, B(0) ? 1 : 0);
      return 0;
    });
  });
}

TEST_F(ShapesTest, EmptyArraysTravelBothWays) {
  CallLog calls;
  ASSERT_EQ(loop_->Run([&] {
    return msgbus_register_com_vantrel_test_cbusShapes_provider(&bus_, &kOps, &calls);
  }),
            1);
  const std::string reply =
      tavik::testing::RunPeer({"call", daemon_.address(), kShapes.bus_name, kShapes.path,
                               kShapes.bus_name, "Arrays", "asabaiauad", "[[], [], [], [], []]"});
  EXPECT_EQ(Json::parse(reply),
            Json::parse(R"({"signature": "asabaiauad", "values": [[], [], [], [], []]})"));
  EXPECT_EQ(calls.Last("Arrays"), Json::parse("[[], [], [], [], []]"));

  // And a client's empty arrays against an outside server answering empty ones.
  Json replies = {{"Arrays", Json::array({"asabaiauad", Json::parse("[[], [], [], [], []]")})}};
  auto peer = tavik::testing::StartPeerServer(daemon_.address(), "com.vantrel.test.cbusShapes.peer",
                                              1, replies.dump());
  // The peer owns another name: send to it through the runtime directly.
  loop_->Run([&] {
    msgbus_array none = {nullptr, 0};
    DBusMessage* answer = msgbus_dbus_call_with_reply(
        bus_->connection, kShapes.path, "com.vantrel.test.cbusShapes.peer", "Arrays",
        DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &none.elements, 0, DBUS_TYPE_ARRAY, DBUS_TYPE_BOOLEAN,
        &none.elements, 0, DBUS_TYPE_ARRAY, DBUS_TYPE_INT32, &none.elements, 0, DBUS_TYPE_ARRAY,
        DBUS_TYPE_UINT32, &none.elements, 0, DBUS_TYPE_ARRAY, DBUS_TYPE_DOUBLE, &none.elements, 0,
        DBUS_TYPE_INVALID);
    msgbus_array out[5];
    for (auto& o : out)
      o = {reinterpret_cast<void*>(1), -1};
    EXPECT_EQ(
        msgbus_dbus_read_reply(answer, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &out[0].elements,
                               &out[0].count, DBUS_TYPE_ARRAY, DBUS_TYPE_BOOLEAN, &out[1].elements,
                               &out[1].count, DBUS_TYPE_ARRAY, DBUS_TYPE_INT32, &out[2].elements,
                               &out[2].count, DBUS_TYPE_ARRAY, DBUS_TYPE_UINT32, &out[3].elements,
                               &out[3].count, DBUS_TYPE_ARRAY, DBUS_TYPE_DOUBLE, &out[4].elements,
                               &out[4].count, DBUS_TYPE_INVALID),
        1);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(out[i].count, 0);
      if (i > 0) {
        EXPECT_EQ(out[i].elements, nullptr);
      }
    }
    dbus_free_string_array(static_cast<char**>(out[0].elements));
    return 0;
  });
  const Json seen = Json::parse(peer->ReadLine());
  EXPECT_EQ(seen["signature"], "asabaiauad");
  EXPECT_EQ(seen["values"], Json::parse("[[], [], [], [], []]"));
}

TEST_F(ShapesTest, EmittersSendEveryShape) {
  ExpectSignalsLeave(kShapes, [&] {
    loop_->Run([&] {
      // Any non-zero boolean travels as true.
      EXPECT_EQ(com_vantrel_test_cbusShapes_Values_notify(&bus_, S(0).c_str(), U(1), I(2),
                                                          B(3) ? 7 : 0, D(4)),
                1);
      EXPECT_EQ(com_vantrel_test_cbusShapes_Empty_notify(&bus_), 1);
      EXPECT_EQ(com_vantrel_test_cbusShapes_Record_notify(&bus_, S(0).c_str(), U(1), B(2)), 1);
      return 0;
    });
  });
}

TEST_F(ShapesTest, ListenersReceiveEveryShape) {
  CallLog events;
  ASSERT_EQ(loop_->Run([&] {
    return com_vantrel_test_cbusShapes_Values_listen(&bus_, OnValues, &events) +
           com_vantrel_test_cbusShapes_Empty_listen(&bus_, OnEmpty, &events) +
           com_vantrel_test_cbusShapes_Record_listen(&bus_, OnRecord, &events);
  }),
            3);
  ExpectEventsFire(kShapes, events);
}

TEST_F(ShapesTest, CallsWithoutResultsStillGetOneEmptyReply) {
  CallLog calls;
  ASSERT_EQ(loop_->Run([&] {
    return msgbus_register_com_vantrel_test_cbusShapes_provider(&bus_, &kOps, &calls);
  }),
            1);
  const std::string me = loop_->Run([&] { return dbus_bus_get_unique_name(bus_->connection); });
  const Json rules = {"type='method_call',member='OneWay'",
                      "type='method_return',sender='" + me + "'"};
  tavik::testing::ChildProcess watch(
      {TAVIK_PYTHON, std::string(TAVIK_SOURCE_DIR) + "/tavik/cbus/tests/cbus_peer.py", "watch",
       daemon_.address(), rules.dump()});
  ASSERT_EQ(watch.ReadLine(), "ready");
  // The program calls its own provider: the call is queued, not waited for.
  EXPECT_EQ(loop_->Run([&] {
    return com_vantrel_test_cbusShapes_OneWay(&bus_, S(0).c_str(), B(1), D(2));
  }),
            1);
  const Json call = Json::parse(watch.ReadLine());
  EXPECT_EQ(call["type"], "method_call");
  EXPECT_EQ(call["no_reply"], true);
  EXPECT_EQ(call["signature"], "sbd");
  const Json reply = Json::parse(watch.ReadLine());
  EXPECT_EQ(reply["type"], "method_return");
  EXPECT_EQ(reply["signature"], "");
  EXPECT_EQ(reply["reply_serial"], call["serial"]);
  EXPECT_EQ(watch.ReadLine(std::chrono::milliseconds(300)), "");  // exactly one
  EXPECT_EQ(calls.Last("OneWay"), Sample("sbd"));
}

TEST_F(ShapesTest, AsyncVariantsSendNothing) {
  Json replies = {{"Middle", Json::array({"u", Json::array({U(0)})})}};
  auto peer =
      tavik::testing::StartPeerServer(daemon_.address(), kShapes.bus_name, 1, replies.dump());
  loop_->Run([&] {
    EXPECT_EQ(com_vantrel_test_cbusShapes_OneWay_async(&bus_, "async", 1, 1.0, nullptr, nullptr),
              0);
    EXPECT_EQ(com_vantrel_test_cbusShapes_Middle_async(&bus_, 7, 8, nullptr, nullptr), 0);
    uint32_t result = 0;
    EXPECT_EQ(com_vantrel_test_cbusShapes_Middle(&bus_, U(0), &result, U(1)), 1);
  });
  // The first call the peer saw is the blocking one.
  const Json seen = Json::parse(peer->ReadLine());
  EXPECT_EQ(seen["member"], "Middle");
  EXPECT_EQ(seen["values"], Sample("uu"));
}

}  // namespace
}  // namespace tavik::cbus
