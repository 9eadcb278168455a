#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "CastrelTestSupport.h"
#include "castrel/events/CastrelEventsEnv.h"
#include "castrel/events/CastrelServiceProxy.h"
#include "castrel/events/DeviceRegistryApi.h"
#include "castrel/events/SystemLogApi.h"
#include "castrel/events/SystemManagerLocatorApi.h"
#include "castrel/events/UpnpRootDevice.h"
#include "castrel/events/VideoAnalyticsApi.h"
#include "castrel/events/VmsTimeouts.h"
#include "tavik/core/IniFile.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Mutex.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace castrel::events {
namespace {

using castrel::testing::LogRecorder;
using castrel::testing::RunCommand;
using castrel::testing::TempDir;
using nlohmann::json;

// The python3 system manager of sm_peer.py: answers from a file the test
// writes, records every request it checked.
class SmPeer {
 public:
  SmPeer() {
    Answer(json::object());
    int out[2];
    if (pipe(out) != 0)
      throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      const std::string script = std::string(TAVIK_SOURCE_DIR) + "/castrel-events/tests/sm_peer.py";
      const std::string answers = dir_ / "answers.json";
      const std::string record = dir_ / "record.jsonl";
      execl(TAVIK_PYTHON, TAVIK_PYTHON, script.c_str(), answers.c_str(), record.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n')
      line += c;
    close(out[0]);
    if (line.rfind("port ", 0) != 0)
      throw std::runtime_error("sm_peer.py did not start: " + line);
    port_ = std::stoi(line.substr(5));
  }
  ~SmPeer() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::string Url(const std::string& path = "") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  void Answer(const json& answers) {
    const std::string tmp = dir_ / "answers.tmp";
    std::ofstream(tmp) << answers.dump();
    std::rename(tmp.c_str(), (dir_ / "answers.json").c_str());
  }
  // The requests recorded so far; each must have passed the peer's checks.
  std::vector<json> Requests() const {
    std::vector<json> out;
    std::ifstream in(dir_ / "record.jsonl");
    std::string line;
    while (std::getline(in, line)) {
      out.push_back(json::parse(line));
      EXPECT_EQ(out.back()["errors"], json::array()) << line;
    }
    return out;
  }
  std::vector<json> Requests(const std::string& op) const {
    std::vector<json> out;
    for (auto& r : Requests())
      if (r["op"] == op)
        out.push_back(r);
    return out;
  }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

json Result(const std::string& body) {
  return {{"kind", "result"}, {"body", body}};
}

std::string DevicesAnswer(const std::string& url) {
  return "<DeviceRegistry:GetDevicesResponse><stateDeltaSeqNum>4</stateDeltaSeqNum><page><item>"
         "<udn>uuid:sm-log</udn><attrs><item><name>Other</name><value>x</value></item>"
         "<item><name>SYS_UpnpDevDescUrl</name><value>" +
         url +
         "</value></item><item><name>SYS_UpnpDevDescUrl</name><value>http://second/"
         "</value></item></attrs></item></page></DeviceRegistry:GetDevicesResponse>";
}

const char* const kModel = R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
  <device>
    <deviceType>urn:schemas-vantrel-com:device:Vantrel:1</deviceType>
    <friendlyName>Front door</friendlyName>
    <modelName>VX-100</modelName>
    <UDN>uuid:root</UDN>
    <deviceList>
      <device>
        <deviceType>urn:schemas-vantrel-com:device:Camera:1</deviceType>
        <friendlyName>Door camera</friendlyName>
        <UDN>uuid:camera</UDN>
      </device>
      <device>
        <deviceType>urn:schemas-vantrel-com:device:AlarmArray:1</deviceType>
        <friendlyName>Alarms</friendlyName>
        <UDN>uuid:alarms</UDN>
      </device>
    </deviceList>
  </device>
</root>
)";

class VmsClientsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetVmsTimeouts({2, 2, 2});
    root_.GenerateFromXml("http://0.0.0.0/Device.xml", kModel);
    registry_.SetMyUcn("uuid:root");
  }
  void TearDown() override { SetVmsTimeouts({}); }

  SmPeer sm_;
  UpnpRootDevice root_{nullptr};
  DeviceRegistryApi registry_;
};

TEST_F(VmsClientsTest, RegistryUrlTakesTheControlPathAndChangesOnlyWithUrlOrFlag) {
  LogRecorder log;
  registry_.SetSystemManagerUrl("http://192.0.2.7:6001", false);
  EXPECT_EQ(registry_.GetUrl(), "http://192.0.2.7:6001/control/DeviceRegistry-1");
  EXPECT_TRUE(log.Contains(
      "Talking to SystemManger__DeviceRegistry service at http://192.0.2.7:6001/control/"
      "DeviceRegistry-1"));
  const auto lines = log.Lines().size();
  registry_.SetSystemManagerUrl("http://192.0.2.7:6001/other/path", false);
  EXPECT_EQ(log.Lines().size(), lines);
  registry_.SetSystemManagerUrl("http://192.0.2.7:6001", true);
  EXPECT_EQ(log.Lines().size(), lines + 1);
}

TEST_F(VmsClientsTest, GetDevicesAsksForTheDescriptionUrlAndTakesTheFirst) {
  registry_.SetSystemManagerUrl(sm_.Url(), false);
  sm_.Answer({{"GetDevices", Result(DevicesAnswer("http://first/x.xml"))}});
  EXPECT_EQ(registry_.TryGetDeviceUrl("urn:t:1"), "http://first/x.xml");
  const auto requests = sm_.Requests("GetDevices");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["ucn"], "uuid:root");
  EXPECT_EQ(requests[0]["upnpState"], json::array({"2"}));
  EXPECT_EQ(requests[0]["attrQueryStrs"], json::array({"SYS_UpnpDevDescUrl"}));
  EXPECT_EQ(requests[0]["dvcTypeQueryStrs"], json::array({"urn:t:1"}));
  EXPECT_EQ(requests[0]["dontKnow"], json::array({""}));

  const struct {
    json answer;
    std::string warning;
  } kCases[] = {
      {Result("<DeviceRegistry:GetDevicesResponse><stateDeltaSeqNum>1</stateDeltaSeqNum>"
              "</DeviceRegistry:GetDevicesResponse>"),
       ""},
      {{{"kind", "fault"}, {"string", "no such type"}},
       "__DeviceRegistry__GetDevices(): SOAP error: no such type"},
      {{{"kind", "fault"}}, "__DeviceRegistry__GetDevices(): SOAP error: Unknown"},
      {{{"kind", "fault"}, {"string", ""}}, "__DeviceRegistry__GetDevices(): SOAP error: Unknown"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.answer.dump());
    LogRecorder log;
    sm_.Answer({{"GetDevices", c.answer}});
    EXPECT_EQ(registry_.TryGetDeviceUrl("urn:t:1"), "");
    if (!c.warning.empty()) {
      EXPECT_EQ(log.At(tavik::core::Logger::kWarning), std::vector<std::string>{c.warning});
    }
  }
}

TEST_F(VmsClientsTest, SystemLogControlUrlIsBesideTheDeviceDescription) {
  const struct {
    std::string device_url;
    std::string control_url;
  } kCases[] = {
      {"http://10.0.0.5:7000/a/b.xml", "http://10.0.0.5:7000/a/control/SystemLog-1"},
      {"http://10.0.0.5:7000/b.xml", "http://10.0.0.5:7000/control/SystemLog-1"},
      {"nothing", "nothing/control/SystemLog-1"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SystemLogApi(c.device_url, &root_).GetControlUrl(), c.control_url);
  }
}

TEST_F(VmsClientsTest, ForcedRegistrationTalksToTheSystemLogWhereTheRegistryIs) {
  registry_.SetSystemManagerUrl(sm_.Url(), true);
  sm_.Answer({{"GetDevices", Result(DevicesAnswer(
                                 "http://10.0.0.5:" + sm_.Url().substr(sm_.Url().rfind(':') + 1) +
                                 "/sm/SystemLog.xml"))}});
  EXPECT_EQ(registry_.TryGetSystemLogUrl(), sm_.Url("/sm/SystemLog.xml"));
  registry_.SendSystemLogMsg(root_, SystemLogApi::kAlarmActive);
  const auto logs = sm_.Requests("Log");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0]["path"], "/sm/control/SystemLog-1");
  // The answer is kept: no second lookup.
  registry_.SendSystemLogMsg(root_, SystemLogApi::kAlarmClear);
  EXPECT_EQ(sm_.Requests("GetDevices").size(), 1u);
}

TEST_F(VmsClientsTest, EachMessageSendsItsEntries) {
  registry_.SetSystemManagerUrl(sm_.Url(), false);
  sm_.Answer({{"GetDevices", Result(DevicesAnswer(sm_.Url("/SystemLog.xml")))},
              {"Log", Result("<SystemLog:LogResponse><logId>7</logId></SystemLog:LogResponse>")}});
  const std::string camera = "urn:schemas-vantrel-com:device:Camera:1";
  const std::string prefix = "urn:schemas-vantrel-com:service:";
  const struct {
    SystemLogApi::MessageId id;
    std::string file_id;
    int identifier;
    std::vector<std::vector<std::string>> entries;  // udn, urn, service urn, params...
  } kCases[] = {
      {SystemLogApi::kSystemUpnpAlive,
       "System/MsgSystemUpnp",
       0x11007934,
       {{"uuid:root", "urn:schemas-vantrel-com:device:Vantrel:1", "", "VX-100"},
        {"uuid:camera", camera, "", "VX-100"},
        {"uuid:alarms", "urn:schemas-vantrel-com:device:AlarmArray:1", "", "VX-100"}}},
      {SystemLogApi::kSystemUpnpByeBye,
       "System/MsgSystemUpnp",
       0x11007935,
       {{"uuid:root", "urn:schemas-vantrel-com:device:Vantrel:1", "", "VX-100"},
        {"uuid:camera", camera, "", "VX-100"},
        {"uuid:alarms", "urn:schemas-vantrel-com:device:AlarmArray:1", "", "VX-100"}}},
      {SystemLogApi::kVideoLoss,
       "System/MsgDiagnostics",
       0x330027E2,
       {{"uuid:camera", camera, prefix + "DiagnosticReporting:1", "VX-100", "Door camera",
         "uuid:camera"}}},
      {SystemLogApi::kAlarmActive,
       "System/MsgEvAlarm",
       0x02004E20,
       {{"uuid:camera", camera, prefix + "AlarmControl:1"}}},
      {SystemLogApi::kAlarmClear,
       "System/MsgEvAlarm",
       0x02004E21,
       {{"uuid:camera", camera, prefix + "AlarmControl:1"}}},
      {SystemLogApi::kMotionAlarmActive,
       "System/MsgEvAlarm",
       0x02004E22,
       {{"uuid:camera", camera, prefix + "MotionDetection:1"}}},
      {SystemLogApi::kMotionAlarmClear,
       "System/MsgEvAlarm",
       0x02004E23,
       {{"uuid:camera", camera, prefix + "MotionDetection:1"}}},
      {SystemLogApi::kAnalyticAlarmActive,
       "System/MsgEvAlarm",
       0x02004E20,
       {{"uuid:camera", camera, prefix + "VideoAnalytics:1"}}},
      {SystemLogApi::kAnalyticAlarmClear,
       "System/MsgEvAlarm",
       0x02004E21,
       {{"uuid:camera", camera, prefix + "VideoAnalytics:1"}}},
  };
  std::size_t seen = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.id));
    const auto before = std::chrono::system_clock::now();
    registry_.SendSystemLogMsg(root_, c.id);
    const auto logs = sm_.Requests("Log");
    ASSERT_EQ(logs.size(), seen + c.entries.size());
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      const json& log = logs[seen + i];
      const auto& e = c.entries[i];
      EXPECT_EQ(log["path"], "/control/SystemLog-1");
      EXPECT_EQ(log["ucn"], "uuid:root");
      EXPECT_EQ(log["fileId"], c.file_id);
      EXPECT_EQ(log["identifier"], c.identifier);
      EXPECT_EQ(log["deviceUDN"], e[0]);
      EXPECT_EQ(log["deviceURN"], e[1]);
      EXPECT_EQ(log["serviceURN"], e[2].empty() ? json(nullptr) : json(e[2]));
      const std::vector<std::string> params(e.begin() + 3, e.end());
      EXPECT_EQ(log["params"], params.empty() ? json(nullptr) : json(params));
      // UTC, to the second.
      const std::string time = log["time"];
      ASSERT_EQ(time.size(), 20u) << time;
      struct tm parts {};
      ASSERT_NE(strptime(time.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts), nullptr);
      const auto sent = std::chrono::system_clock::from_time_t(timegm(&parts));
      EXPECT_LE(std::chrono::abs(sent - before), std::chrono::seconds(30)) << time;
    }
    seen = logs.size();
  }
  EXPECT_EQ(sm_.Requests("GetDevices").size(), 1u);
  EXPECT_THROW(SystemLogApi(sm_.Url("/x.xml"), &root_)
                   .SendSystemLog(static_cast<SystemLogApi::MessageId>(9), "u", "n", nullptr),
               tavik::osa::Exception);
}

TEST_F(VmsClientsTest, FailedLookupSkipsLogMessagesUntilALaterOneSucceeds) {
  registry_.SetSystemManagerUrl(sm_.Url(), false);
  sm_.Answer({{"GetDevices", {{"kind", "fault"}, {"string", "busy"}}}});
  LogRecorder log;
  registry_.SendSystemLogMsg(root_, SystemLogApi::kMotionAlarmActive);
  EXPECT_TRUE(log.Contains("Didn't find SystemLog Device"));
  EXPECT_TRUE(sm_.Requests("Log").empty());
  sm_.Answer({{"GetDevices", Result(DevicesAnswer(sm_.Url("/SystemLog.xml")))},
              {"Log", {{"kind", "fault"}, {"string", "full"}}}});
  registry_.SendSystemLogMsg(root_, SystemLogApi::kMotionAlarmActive);
  EXPECT_EQ(sm_.Requests("GetDevices").size(), 2u);
  EXPECT_EQ(sm_.Requests("Log").size(), 1u);
  EXPECT_EQ(log.At(tavik::core::Logger::kError),
            std::vector<std::string>{"SystemLog:Log call failed: full"});
}

TEST_F(VmsClientsTest, SystemLogIsSentWithoutTheModelLock) {
  registry_.SetSystemManagerUrl(sm_.Url(), false);
  sm_.Answer({{"GetDevices", Result(DevicesAnswer(sm_.Url("/SystemLog.xml")))},
              {"Log", {{"kind", "silent"}, {"seconds", 5}}}});
  SetVmsTimeouts({2, 2, 10});
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    registry_.SendSystemLogMsg(root_, SystemLogApi::kAlarmActive);
    sent = true;
  });
  while (sm_.Requests("Log").empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The manager has not answered yet; the model is free: the lock is had
  // while the call still waits for its answer.
  { tavik::osa::MutexAutoLock lock(&root_.GetLock()); }
  EXPECT_FALSE(sent);
  sender.join();
}

TEST_F(VmsClientsTest, DeviceAliveFillsTheSettingsAndReturnsTheResult) {
  std::map<std::string, std::string> sys_cfg{{"Kept", "1"}, {"SYS_CFG_TzInfo", "old"}};
  // No registry yet: nothing sent, success.
  EXPECT_EQ(registry_.SendDeviceAlive2(7, 300, sys_cfg), 1);
  EXPECT_TRUE(sm_.Requests().empty());

  registry_.SetSystemManagerUrl(sm_.Url(), false);
  sm_.Answer(
      {{"DeviceAlive2", Result("<DeviceRegistry:DeviceAlive2Response><eResult>0</eResult><page>"
                               "<item><name>SYS_CFG_UPnPRenewal</name><value>900</value></item>"
                               "<item><name>SYS_CFG_TzInfo</name><value>0,60,-300</value></item>"
                               "<item><name>SYS_CFG_UPnPRenewal</name><value>60</value></item>"
                               "</page></DeviceRegistry:DeviceAlive2Response>")}});
  LogRecorder log;
  EXPECT_EQ(registry_.SendDeviceAlive2(7, 3600, sys_cfg), 0);
  EXPECT_EQ(sys_cfg,
            (std::map<std::string, std::string>{
                {"Kept", "1"}, {"SYS_CFG_TzInfo", "0,60,-300"}, {"SYS_CFG_UPnPRenewal", "900"}}));
  EXPECT_TRUE(log.Contains("Sending DeviceAlive2 to sm at " + sm_.Url() +
                           "/control/DeviceRegistry-1 (flags = 0x7, renewalTimeout = 3600 "
                           "seconds)"));
  const auto alive = sm_.Requests("DeviceAlive2");
  ASSERT_EQ(alive.size(), 1u);
  EXPECT_EQ(alive[0]["ucn"], "uuid:root");
  EXPECT_EQ(alive[0]["flags"], 7);
  EXPECT_EQ(alive[0]["timeout"], 3600);
  EXPECT_EQ(alive[0]["udn"], "uuid:root");
  EXPECT_EQ(alive[0]["devDescUrl"], CastrelEventsEnv::GetDeviceUrl());
  EXPECT_EQ(alive[0]["sysCfgQuery"], json::array({"SYS_CFG_NtpAddr", "SYS_CFG_TzInfo",
                                                  "SYS_CFG_UPnPRenewal", "SYS_CFG_UPnPStartup"}));
  EXPECT_EQ(alive[0]["pageReq"], "");

  // An answer without a page leaves the map.
  sm_.Answer({{"DeviceAlive2", Result("<DeviceRegistry:DeviceAlive2Response><eResult>1</eResult>"
                                      "</DeviceRegistry:DeviceAlive2Response>")}});
  auto before = sys_cfg;
  EXPECT_EQ(registry_.SendDeviceAlive2(5, 300, sys_cfg), 1);
  EXPECT_EQ(sys_cfg, before);

  sm_.Answer({{"DeviceAlive2", {{"kind", "fault"}, {"string", "not registered"}}}});
  try {
    registry_.SendDeviceAlive2(5, 300, sys_cfg);
    ADD_FAILURE() << "no exception";
  } catch (const tavik::osa::Exception& e) {
    EXPECT_STREQ(e.what(), "__DeviceRegistry__DeviceAlive2(): SOAP error: not registered");
  }
  EXPECT_TRUE(log.Contains("__DeviceRegistry__DeviceAlive2(): SOAP error: not registered"));
}

TEST_F(VmsClientsTest, SilentManagerFailsTheCallAfterTheTimeOut) {
  registry_.SetSystemManagerUrl(sm_.Url(), false);
  sm_.Answer({{"DeviceAlive2", {{"kind", "silent"}, {"seconds", 10}}},
              {"DeviceByeBye", {{"kind", "silent"}, {"seconds", 10}}}});
  SetVmsTimeouts({1, 1, 1});
  std::map<std::string, std::string> sys_cfg;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(registry_.SendDeviceAlive2(7, 300, sys_cfg), tavik::osa::Exception);
  LogRecorder log;
  registry_.SendDeviceByeBye();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
  EXPECT_EQ(log.At(tavik::core::Logger::kWarning).size(), 1u);
}

TEST_F(VmsClientsTest, ByeByeNamesTheDeviceAndOnlyWarnsOnAFault) {
  registry_.SetSystemManagerUrl(sm_.Url(), false);
  registry_.SendDeviceByeBye();
  sm_.Answer({{"DeviceByeBye", {{"kind", "fault"}, {"string", "gone"}}}});
  LogRecorder log;
  registry_.SendDeviceByeBye();
  const auto byes = sm_.Requests("DeviceByeBye");
  ASSERT_EQ(byes.size(), 2u);
  EXPECT_EQ(byes[0]["deviceUdn"], "uuid:root");
  EXPECT_EQ(log.At(tavik::core::Logger::kWarning),
            std::vector<std::string>{"__DeviceRegistry__DeviceByeBye(): SOAP error: gone"});
}

TEST_F(VmsClientsTest, LocatorGivesTheManagerAddress) {
  const struct {
    int port;
    int expected;
  } kCases[] = {{6001, 6001}, {70000, 70000 - 65536}, {65536, 0}};
  SystemManagerLocatorApi locator("uuid:root");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.port);
    sm_.Answer({{"GetLocation",
                 Result("<SystemManagerLocator:GetLocationResponse><address>192.0.2.9</address>"
                        "<port>" +
                        std::to_string(c.port) +
                        "</port><key><nbuff>n</nbuff><ebuff>e</ebuff></key>"
                        "</SystemManagerLocator:GetLocationResponse>")}});
    const _ipaddr_t address = locator.GetLocation(sm_.Url("/loc/Locator.xml"));
    EXPECT_STREQ(address.GetAddr(), "192.0.2.9");
    EXPECT_EQ(address.GetPort(), c.expected);
  }
  const auto requests = sm_.Requests("GetLocation");
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0]["path"], "/loc/control/SystemManagerLocator-1");
  EXPECT_EQ(requests[0]["ucn"], "uuid:root");

  sm_.Answer({{"GetLocation", {{"kind", "fault"}}}});
  LogRecorder log;
  try {
    locator.GetLocation(sm_.Url("/Locator.xml"));
    ADD_FAILURE() << "no exception";
  } catch (const tavik::osa::Exception& e) {
    EXPECT_STREQ(e.what(), "SystemManagerLocator__GetLocation(): SOAP error: Unknown");
  }
  EXPECT_EQ(log.At(tavik::core::Logger::kError),
            std::vector<std::string>{"SystemManagerLocator__GetLocation(): SOAP error: Unknown"});
}

TEST_F(VmsClientsTest, ServiceProxyHandsOutOneRegistry) {
  tavik::core::IniFile ini;
  tavik::settings::TavikSettingsClient settings(tavik::settings::TavikSettingsClient::kLocal, ini);
  CastrelServiceProxy proxy(settings, "uuid:root");
  const auto first = proxy.GetDeviceRegistryProxy(sm_.Url(), false);
  const auto second = proxy.GetDeviceRegistryProxy("http://192.0.2.1:1", true);
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->GetUrl(), "http://192.0.2.1:1/control/DeviceRegistry-1");
}

TEST_F(VmsClientsTest, PresetAssociationFromTheProfileList) {
  const VideoAnalyticsApi analytics(sm_.Url("/control/VideoAnalytics-2"));
  EXPECT_FALSE(analytics.IsAssociated(""));
  EXPECT_TRUE(sm_.Requests().empty());
  sm_.Answer(
      {{"GetProfileList", Result("<VideoAnalytics:GetProfileListResponse><profileList>"
                                 "<profile id=\"1\" active=\"true\">Hall</profile>"
                                 "<profile id=\"2\" preset=\"3\">Gate</profile>"
                                 "</profileList></VideoAnalytics:GetProfileListResponse>")}});
  EXPECT_TRUE(analytics.IsAssociated("3"));
  EXPECT_FALSE(analytics.IsAssociated("1"));
  EXPECT_EQ(sm_.Requests("GetProfileList").size(), 2u);

  // A profile's "id" is its number, not a reference between elements: two
  // profiles of one number are both read.
  sm_.Answer(
      {{"GetProfileList", Result("<VideoAnalytics:GetProfileListResponse><profileList>"
                                 "<profile id=\"2\" preset=\"3\">Gate</profile>"
                                 "<profile id=\"2\" preset=\"4\">Yard</profile>"
                                 "</profileList></VideoAnalytics:GetProfileListResponse>")}});
  EXPECT_TRUE(analytics.IsAssociated("4"));

  sm_.Answer({{"GetProfileList", Result("<VideoAnalytics:GetProfileListResponse>"
                                        "</VideoAnalytics:GetProfileListResponse>")}});
  EXPECT_THROW(analytics.IsAssociated("3"), VideoAnalyticsFault);
  sm_.Answer(
      {{"GetProfileList", {{"kind", "fault"}, {"string", "no analytics"}, {"detail", "licence"}}}});
  try {
    analytics.IsAssociated("3");
    ADD_FAILURE() << "no exception";
  } catch (const VideoAnalyticsFault& e) {
    EXPECT_STREQ(e.what(), "no analytics");
    EXPECT_EQ(e.GetSubcode(), "SOAP-ENV:Server");
    EXPECT_EQ(e.GetDetail(), "licence");
  }
}

TEST(VmsClientsExportTest, LibraryExportsNoGeneratedSymbol) {
  const std::string symbols =
      RunCommand(std::string("nm -D --defined-only ") + CASTREL_EVENTS_LIBRARY);
  ASSERT_NE(symbols.find("DeviceRegistryApi"), std::string::npos);
  EXPECT_EQ(symbols.find("3Vms"), std::string::npos);
  EXPECT_EQ(symbols.find("soap_"), std::string::npos);
}

}  // namespace
}  // namespace castrel::events
