#include "tavik/vorlan/DynamicSettingsManager.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "soapH.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/Fault.h"

namespace tavik::vorlan::streamconfiguration {
namespace {

class Recorder : public IDynamicSettingsHandler {
 public:
  bool ApplyDynamicSetting(const std::string& url, const std::string& name,
                           const std::string& value) override {
    if (throw_at == static_cast<int>(calls.size()))
      throw osa::Exception("Failed to apply dynamic setting");
    calls.push_back(url + " " + name + " " + value);
    return true;
  }
  std::vector<std::string> calls;
  int throw_at = -1;
};

// A request built field by field; everything lives as long as the builder.
class Request {
 public:
  struct Value {
    const char* name;
    const char* decimal;  // null: absent
    const int* integer;   // null: absent
  };
  Request& Stream(int id, std::vector<Value> values, bool with_id = true,
                  bool with_settings = true) {
    ids_.emplace_back();
    ids_.back().type = const_cast<char*>("video");
    ids_.back().id = id;
    lists_.emplace_back();
    auto& settings = settings_.emplace_back();
    for (const Value& v : values) {
      StreamConfiguration__Setting s;
      s.name = const_cast<char*>(v.name);
      s.decimalValue = const_cast<char*>(v.decimal);
      s.intValue = const_cast<int*>(v.integer);
      settings.push_back(s);
    }
    lists_.back().__sizesetting = static_cast<int>(settings.size());
    lists_.back().setting = settings.data();
    StreamConfiguration__StreamIDSettings entry;
    entry.stream = with_id ? &ids_.back() : nullptr;
    entry.settings = with_settings ? &lists_.back() : nullptr;
    entries_.push_back(entry);
    list_.__sizestreamIDSettings = static_cast<int>(entries_.size());
    list_.streamIDSettings = entries_.data();
    return *this;
  }
  const StreamConfiguration__StreamIDSettingsList& list() const { return list_; }

 private:
  std::deque<StreamConfiguration__StreamID> ids_;
  std::deque<StreamConfiguration__StreamSettings> lists_;
  std::deque<std::vector<StreamConfiguration__Setting>> settings_;
  std::vector<StreamConfiguration__StreamIDSettings> entries_;
  StreamConfiguration__StreamIDSettingsList list_;
};

const int k2M = 2000000;
const int k500k = 500000;

TEST(DynamicSettingsManagerTest, AppliesEveryValidSettingInOrder) {
  Recorder recorder;
  DynamicSettingsManager manager(&recorder);
  manager.ApplyDynamicSettings(Request().list());
  EXPECT_TRUE(recorder.calls.empty());
  Request request;
  request.Stream(1, {{"bitrate", nullptr, &k2M}, {"framerate", "7.5", nullptr}})
      .Stream(0, {{"framerate", "29.97", nullptr}, {"framerate", "1.001", nullptr},
                  {"bitrate", "3", &k500k}});
  manager.ApplyDynamicSettings(request.list());
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{
                "rtsp://127.0.0.1/stream2 bits.per.second 2000000",
                "rtsp://127.0.0.1/stream2 frames.per.kilo.second 7500",
                "rtsp://127.0.0.1/stream1 frames.per.kilo.second 29970",
                "rtsp://127.0.0.1/stream1 frames.per.kilo.second 1001",
                "rtsp://127.0.0.1/stream1 bits.per.second 500000",
            }));
}

TEST(DynamicSettingsManagerTest, EveryThreeDecimalRateUpToSixtyKeepsItsValue) {
  Recorder recorder;
  DynamicSettingsManager manager(&recorder);
  int wrong = 0;
  for (int fpks = 1; fpks <= 60000; ++fpks) {
    const std::string text = std::to_string(fpks / 1000) + "." +
                             std::string(fpks % 1000 < 100 ? (fpks % 1000 < 10 ? "00" : "0") : "") +
                             std::to_string(fpks % 1000);
    Request request;
    request.Stream(0, {{"framerate", text.c_str(), nullptr}});
    recorder.calls.clear();
    manager.ApplyDynamicSettings(request.list());
    wrong += recorder.calls.at(0) !=
             "rtsp://127.0.0.1/stream1 frames.per.kilo.second " + std::to_string(fpks);
  }
  EXPECT_EQ(wrong, 0);
}

TEST(DynamicSettingsManagerTest, NothingIsAppliedUnlessTheWholeRequestIsValid) {
  struct Case {
    const char* what;
    Request request;
    const char* message;
    bool client_fault;
  };
  std::vector<Case> cases;
  cases.reserve(16);  // a request holds pointers into itself: never moved
  cases.push_back({"unsupported name after a valid one", Request(), "Unsupported setting: gop", true});
  cases.back().request.Stream(0, {{"bitrate", nullptr, &k2M}}).Stream(1, {{"gop", nullptr, &k2M}});
  cases.push_back({"names are case-sensitive", Request(), "Unsupported setting: Bitrate", true});
  cases.back().request.Stream(0, {{"Bitrate", nullptr, &k2M}});
  cases.push_back({"no stream id", Request(), "Parameter stream was NULL", false});
  cases.back().request.Stream(0, {{"bitrate", nullptr, &k2M}}).Stream(0, {}, false);
  cases.push_back({"no settings", Request(), "Parameter settings was NULL", false});
  cases.back().request.Stream(0, {}, true, false);
  cases.push_back({"no name", Request(), "Parameter name was NULL", false});
  cases.back().request.Stream(0, {{nullptr, nullptr, &k2M}});
  cases.push_back({"bit rate without int", Request(), "Parameter intValue was NULL", false});
  cases.back().request.Stream(0, {{"bitrate", "5", nullptr}});
  cases.push_back({"rate without decimal", Request(), "Parameter decimalValue was NULL", false});
  cases.back().request.Stream(0, {{"framerate", nullptr, &k2M}});
  cases.push_back({"rate beyond any integer", Request(), "Invalid framerate: 1e300", true});
  cases.back().request.Stream(0, {{"framerate", "1e300", nullptr}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder recorder;
    DynamicSettingsManager manager(&recorder);
    try {
      manager.ApplyDynamicSettings(c.request.list());
      ADD_FAILURE() << "no exception";
    } catch (const ClientFaultException& e) {
      EXPECT_TRUE(c.client_fault);
      EXPECT_STREQ(e.what(), c.message);
    } catch (const osa::Exception& e) {
      EXPECT_FALSE(c.client_fault);
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_TRUE(recorder.calls.empty());
  }
  // A failing handler stops there; the changes before it stay.
  Recorder recorder;
  recorder.throw_at = 1;
  DynamicSettingsManager manager(&recorder);
  Request request;
  request.Stream(0, {{"bitrate", nullptr, &k2M}, {"bitrate", nullptr, &k500k}})
      .Stream(1, {{"bitrate", nullptr, &k2M}});
  EXPECT_THROW(manager.ApplyDynamicSettings(request.list()), osa::Exception);
  EXPECT_EQ(recorder.calls, std::vector<std::string>{"rtsp://127.0.0.1/stream1 bits.per.second 2000000"});
}

}  // namespace
}  // namespace tavik::vorlan::streamconfiguration
