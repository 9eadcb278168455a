// The MotionDetection and MetaData services through the runtime's serve steps
// and the dispatcher with hand-written envelopes, against the real settings
// server, a python3 analytics server on "sorvik-server" that records the
// request bytes, and the simulated providers' metadata recorder (inside
// scripts/isolate, so /tmp and its sockets are private).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SimulatedProviders.h"
#include "TestBus.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/MotionDetectionManager.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/StreamCollection.h"
#include "tavik/vorlan/TypeInfo.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/MetaDataImp.h"
#include "tavik/vorlan/imp/MsgBusImp.h"
#include "tavik/vorlan/testing/TestService.h"

namespace tavik::vorlan {
namespace {

using tavik::testing::ChildProcess;
using tavik::testing::SharedBusDaemon;
using tavik::testing::SimulatedProviders;
using tavik::testing::WaitUntil;

const std::string kPeerDir = "/tmp/md-analytics";
constexpr const char* kMd = "urn:vantrel-com:AlgorithmId:MotionDetection:1";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string HttpReply(const std::string& body) {
  return "HTTP/1.0 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}
std::string Envelope(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
         " xmlns:va=\"urn:schemas-vantrel-com:service:VideoAnalytics:2\"><SOAP-ENV:Body>" +
         inner + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}
std::string Behavior(const char* element, const std::string& type, const std::string& avail) {
  return std::string("<") + element + "><type>" + type + "</type><userName>x</userName>" +
         "<availability>" + avail + "</availability><supportAdvanceMode>0</supportAdvanceMode>" +
         "<fixedPosition>0</fixedPosition></" + element + ">";
}
std::string AvailabilityReply(const std::string& behaviors) {
  return HttpReply(Envelope("<va:GetBehaviorAvailabilityResponse><behaviors>" + behaviors +
                            "</behaviors></va:GetBehaviorAvailabilityResponse>"));
}
const std::string kProfileReply = HttpReply(Envelope(
    "<va:GetActiveProfileResponse><profileId>7</profileId></va:GetActiveProfileResponse>"));

// The analytics server answers `availability` for the motion-detection
// hidden behaviour.
void Analytics(const std::string& availability) {
  WriteFile(kPeerDir + "/reply1", kProfileReply);
  WriteFile(kPeerDir + "/reply2", AvailabilityReply(Behavior("behavior", kMd, "1") +
                                                    Behavior("hiddenBehavior", kMd, availability)));
}

class MotionDetectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string dir = "/tmp/motion-detection";
    std::filesystem::create_directories(dir + "/defaults");
    std::filesystem::create_directories(kPeerDir);
    std::ofstream(dir + "/server.ini")
        << "[TavikSettingsServer]\nDataDir = " << dir << "/data\nStartupScriptsDir = " << dir
        << "/startup\n[TavikSettingsServer/BaseDirs]\n0 = " << dir << "/defaults\n";
    server_ =
        new ChildProcess({TAVIK_SETTINGS_SERVER_PROGRAM, "--foreground", dir + "/server.ini"});
    ASSERT_TRUE(WaitUntil([] {
      struct stat s;
      return ::stat("/tmp/sockets/tavik-settings-server", &s) == 0;
    }));
    peer_ = new ChildProcess({TAVIK_PYTHON, ANALYTICS_PEER, kPeerDir});
    ASSERT_EQ(peer_->ReadLine(), "ready");
    client_ = new settings::TavikSettingsClient(settings::TavikSettingsClient::kSingleThreaded);
    env_ = new VorlanEnv(client_);
    Load("[Video/MotionDetection/RegionMap]\nHeight = 2\nWidth = 4\nMap = 00000000\n");
    manager_ = new MotionDetectionManager(env_, nullptr);
    env_->AddImp(TypeInfo::Of<MotionDetectionManager>(), manager_);
  }
  static void TearDownTestSuite() {
    delete env_;
    delete client_;
    delete peer_;
    delete server_;
  }
  void SetUp() override {
    Analytics("2");
    std::filesystem::remove(kPeerDir + "/hold");
    Requests();
    Grid(2, 4);
  }

  static void Load(const std::string& ini_text) {
    core::IniFile ini;
    ini.LoadFromString(ini_text);
    client_->MergeSettings(ini);
  }
  // A fresh configuration of that grid, enabled or not, loaded by the manager.
  static void Grid(int rows, int columns, bool enabled = false) {
    client_->OverwriteSettings(settings::GroupNameCollection{"Video/MotionDetection*"},
                               core::IniFile());
    Load("[Video/MotionDetection/RegionMap]\nHeight = " + std::to_string(rows) +
         "\nWidth = " + std::to_string(columns) +
         "\n[Video/MotionDetection]\nEnabled = " + (enabled ? "true" : "false") + "\n");
    manager_->LoadSettings();
  }
  static std::string Stored() {
    core::IniFile ini;
    client_->GetSettings(settings::GroupNameCollection{"Video/MotionDetection*"}, ini);
    return ini.SaveToString();
  }
  // The requests the analytics server got since the last call, in order.
  static std::vector<std::string> Requests() {
    std::vector<std::pair<int, std::string>> found;
    for (const auto& entry : std::filesystem::directory_iterator(kPeerDir)) {
      const std::string name = entry.path().filename();
      if (name.rfind("request-", 0) != 0)
        continue;
      found.emplace_back(std::stoi(name.substr(8)), ReadFile(entry.path()));
      std::filesystem::remove(entry.path());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> texts;
    for (auto& f : found)
      texts.push_back(f.second);
    return texts;
  }

  static std::string Call(const std::string& operation, const std::string& body,
                          const char* service = "MotionDetection") {
    const std::string envelope =
        std::string(
            "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\""
            " xmlns:md=\"urn:schemas-vantrel-com:service:") +
        service + ":1\"><s:Body><md:" + operation + ">" + body + "</md:" + operation +
        "></s:Body></s:Envelope>";
    return testing::ServeOne(testing::HttpPost(std::string("/control/") + service + "-1", envelope),
                             nullptr, nullptr);
  }
  static std::string Fault(const std::string& reply) {
    std::smatch m;
    if (std::regex_search(reply, m, std::regex("<faultstring>([^<]*)</faultstring>")))
      return m[1];
    return "";
  }
  static std::string Text(const std::string& reply, const std::string& tag) {
    std::smatch m;
    if (std::regex_search(reply, m, std::regex("<" + tag + "(?:/>|>([^<]*)</" + tag + ">)")))
      return m[1];
    return "(none)";
  }
  // The reply's body from the first element of the SOAP body on.
  static std::string Body(const std::string& reply) {
    const auto begin = reply.find("<SOAP-ENV:Body>");
    const auto end = reply.find("</SOAP-ENV:Body>");
    if (begin == std::string::npos || end == std::string::npos)
      return reply;
    return reply.substr(begin + 15, end - begin - 15);
  }
  static std::string Region(const std::string& name, int top, int left, int bottom, int right,
                            const std::string& mask, int threshold = 0, int alarm = 0) {
    return "<region><name>" + name + "</name><coordinate position=\"upperLeft\"><row>" +
           std::to_string(top) + "</row><column>" + std::to_string(left) +
           "</column></coordinate><coordinate position=\"lowerRight\"><row>" +
           std::to_string(bottom) + "</row><column>" + std::to_string(right) +
           "</column></coordinate><sensitivity>40</sensitivity><threshold>" +
           std::to_string(threshold) + "</threshold><mask>" + mask + "</mask><alarmEnabled>" +
           std::to_string(alarm) + "</alarmEnabled></region>";
  }
  static std::string SetRegions(const std::string& regions) {
    return Call("SetMDRegions", "<regionList>" + regions + "</regionList>");
  }

  static ChildProcess* server_;
  static ChildProcess* peer_;
  static settings::TavikSettingsClient* client_;
  static VorlanEnv* env_;
  static MotionDetectionManager* manager_;  // owned by env_
};

ChildProcess* MotionDetectionTest::server_ = nullptr;
ChildProcess* MotionDetectionTest::peer_ = nullptr;
settings::TavikSettingsClient* MotionDetectionTest::client_ = nullptr;
VorlanEnv* MotionDetectionTest::env_ = nullptr;
MotionDetectionManager* MotionDetectionTest::manager_ = nullptr;

TEST_F(MotionDetectionTest, AvailabilityQuerySendsBothRequestsByteForByte) {
  EXPECT_EQ(manager_->GetAvailability(), 2);
  const std::string head =
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:u=\"urn:schemas-vantrel-com:service:VideoAnalytics:2\"><s:Body>";
  const std::string first = head + "<u:GetActiveProfile/></s:Body></s:Envelope>";
  const std::string second = head +
                             "<u:GetBehaviorAvailability><profileId>7</profileId>"
                             "</u:GetBehaviorAvailability></s:Body></s:Envelope>";
  auto framed = [](const std::string& body) {
    return "POST /control/VideoAnalytics-2 HTTP/1.0\r\nContent-Type: text/xml;charset=UTF-8\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  EXPECT_EQ(Requests(), (std::vector<std::string>{framed(first), framed(second)}));
}

TEST_F(MotionDetectionTest, AvailabilityRepliesAndTheirFailures) {
  const std::string kFailed = "Internal error calculating resources for MotionDetection";
  const std::string other = "urn:vantrel-com:AlgorithmId:Loitering:1";
  std::string full = AvailabilityReply(Behavior("hiddenBehavior", kMd, "1"));
  full += std::string(4096 - full.size(), ' ');
  const struct {
    const char* what;
    std::string reply;
    bool hold;
    int availability;  // -1: the query fails
  } kCases[] = {
      {"none left", AvailabilityReply(Behavior("hiddenBehavior", kMd, "0")), false, 0},
      {"one", AvailabilityReply(Behavior("hiddenBehavior", kMd, "1")), false, 1},
      {"after another hidden behaviour",
       AvailabilityReply(Behavior("hiddenBehavior", other, "0") +
                         Behavior("hiddenBehavior", kMd, "2")),
       false, 2},
      {"only a plain behaviour of the type", AvailabilityReply(Behavior("behavior", kMd, "2")),
       false, -1},
      {"availability read on past the hidden behaviour",
       AvailabilityReply("<hiddenBehavior><type>" + std::string(kMd) +
                         "</type></hiddenBehavior><behavior><availability>1</availability>"
                         "</behavior>"),
       false, 1},
      {"not an integer", AvailabilityReply(Behavior("hiddenBehavior", kMd, "many")), false, -1},
      {"no response element", HttpReply(Envelope("<va:Other/>")), false, -1},
      {"connection kept open", AvailabilityReply(Behavior("hiddenBehavior", kMd, "1")), true, -1},
      {"a reply of exactly 4096 bytes", full, false, 1},
  };
  for (const auto& c : kCases) {
    WriteFile(kPeerDir + "/reply2", c.reply);
    if (c.hold)
      WriteFile(kPeerDir + "/hold", "");
    try {
      EXPECT_EQ(manager_->GetAvailability(), c.availability) << c.what;
      EXPECT_GE(c.availability, 0) << c.what;
    } catch (const IFaultException& e) {
      EXPECT_EQ(c.availability, -1) << c.what;
      EXPECT_TRUE(e.IsSenderFault()) << c.what;
      EXPECT_EQ(e.what(), kFailed) << c.what;
    }
    std::filesystem::remove(kPeerDir + "/hold");
  }
  // No profile in the first reply: the second request is never sent.
  WriteFile(kPeerDir + "/reply1", HttpReply(Envelope("<va:GetActiveProfileResponse/>")));
  Requests();
  EXPECT_THROW(manager_->GetAvailability(), ClientFaultException);
  EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(MotionDetectionTest, SetEnabledQueriesOnlyWhenSwitchingOnAndTellsListeners) {
  struct Listener {
    void Changed(const bool& value) { calls.push_back(value); }
    std::vector<bool> calls;
  } listener;
  manager_->AddListener(core::CreateDelegate(&listener, &Listener::Changed));
  Analytics("0");
  try {
    manager_->SetEnabled(true);
    ADD_FAILURE() << "no fault";
  } catch (const ClientFaultException& e) {
    EXPECT_STREQ(e.what(), "Not enough resources available for MotionDetection");
  }
  EXPECT_FALSE(manager_->GetConfiguration().enabled);
  EXPECT_EQ(Requests().size(), 2u);
  Analytics("1");
  manager_->SetEnabled(true);
  EXPECT_EQ(Requests().size(), 2u);
  manager_->SetEnabled(true);  // already on: no query, no listener
  manager_->SetSilence(true);
  manager_->SetEnabled(false);
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(listener.calls, (std::vector<bool>{true, false}));
  manager_->RemoveListener(&listener);
  EXPECT_NE(Stored().find("Enabled = false"), std::string::npos);
  EXPECT_NE(Stored().find("Silence = true"), std::string::npos);
}

TEST_F(MotionDetectionTest, SetAndGetRegionsRoundTrip) {
  // Overlapping boxes: the highest region number wins, in any order.
  const std::string r1 = Region("Region1", 0, 0, 2, 4, "/w==", 4, 0);
  const std::string r3 = Region("Region3", 0, 2, 2, 4, "Dw==", 2, 1);
  ASSERT_EQ(Fault(SetRegions(r3 + r1)), "");
  const std::string grid = manager_->GetConfiguration().map.GetMap();
  ASSERT_EQ(Fault(SetRegions(r1 + r3)), "");
  EXPECT_EQ(manager_->GetConfiguration().map.GetMap(), grid);
  EXPECT_EQ(grid, "11331133");
  const std::string reply = Call("GetMDRegions", "<asyncId>5</asyncId>");
  EXPECT_EQ(Body(reply),
            "<MotionDetection:GetMDRegionsResponse><regionList>"
            "<region><name>Region1</name>"
            "<coordinate position=\"upperLeft\"><row>0</row><column>0</column></coordinate>"
            "<coordinate position=\"lowerRight\"><row>2</row><column>4</column></coordinate>"
            "<sensitivity>40</sensitivity><threshold>2</threshold><mask>Mw==</mask>"
            "<alarmEnabled>0</alarmEnabled></region>"
            "<region><name>Region3</name>"
            "<coordinate position=\"upperLeft\"><row>0</row><column>0</column></coordinate>"
            "<coordinate position=\"lowerRight\"><row>2</row><column>4</column></coordinate>"
            "<sensitivity>40</sensitivity><threshold>2</threshold><mask>zA==</mask>"
            "<alarmEnabled>1</alarmEnabled></region>"
            "</regionList><asyncId>5</asyncId></MotionDetection:GetMDRegionsResponse>");
  // Painted first, Region1's threshold 4 over its 8 cells is 50 %; 4 cells
  // remain after Region3: 2. Sent back, the masks paint the same grid.
  ASSERT_EQ(Fault(SetRegions(Region("Region1", 0, 0, 2, 4, "Mw==", 2) +
                             Region("Region3", 0, 0, 2, 4, "zA==", 2, 1))),
            "");
  EXPECT_EQ(manager_->GetConfiguration().map.GetMap(), grid);
  EXPECT_EQ(Text(Call("GetAlarmState", ""), "alarmState"), "1");
  // A region whose mask sets no cell is not reported.
  ASSERT_EQ(Fault(SetRegions(Region("Region2", 0, 0, 2, 4, "AA=="))), "");
  EXPECT_EQ(Body(Call("GetMDRegions", "")),
            "<MotionDetection:GetMDRegionsResponse><regionList></regionList>"
            "</MotionDetection:GetMDRegionsResponse>");
}

TEST_F(MotionDetectionTest, ThresholdsAndMasksOnTheCameraGrid) {
  Grid(45, 80);
  // Region1: 40 cells, threshold 10 (25 %); Region2 paints over 8 of them.
  const struct {
    const char* what;
    std::string regions;
    const char* threshold;
  } kCases[] = {
      {"40 cells, 10", Region("Region1", 0, 0, 1, 40, "//////////8="), "10"},
      {"32 cells left at 25 %",
       Region("Region1", 0, 0, 1, 40, "//////////8=", 10) +
           Region("Region2", 0, 0, 1, 8, "/w==", 1),
       "8"},
      {"1 of 3 cells truncates to 0", Region("Region1", 0, 0, 1, 3, "Bw==", 1), "0"},
  };
  for (const auto& c : kCases) {
    std::string regions = c.regions;
    if (std::string(c.what) == "40 cells, 10")
      regions = Region("Region1", 0, 0, 1, 40, "//////////8=", 10);
    ASSERT_EQ(Fault(SetRegions(regions)), "") << c.what;
    EXPECT_EQ(Text(Call("GetMDRegions", ""), "threshold"), c.threshold) << c.what;
  }
  const std::string mask = Text(Call("GetMDRegions", ""), "mask");
  EXPECT_EQ(mask.size(), 601u);
  EXPECT_EQ(mask.back(), '=');
  EXPECT_NE(mask[599], '=');
  // On 2 x 4 the one-byte mask ends in "==" and is answered unchanged.
  Grid(2, 4);
  ASSERT_EQ(Fault(SetRegions(Region("Region1", 0, 0, 2, 4, "Zg==", 1))), "");
  EXPECT_EQ(Text(Call("GetMDRegions", ""), "mask"), "Zg==");
}

TEST_F(MotionDetectionTest, RefusedRequestsLeaveTheStoredConfiguration) {
  ASSERT_EQ(Fault(SetRegions(Region("Region1", 0, 0, 2, 4, "Zg==", 1))), "");
  const std::string stored = Stored();
  std::string missing = Region("Region2", 0, 0, 2, 4, "/w==");
  missing.erase(missing.find("<coordinate position=\"lowerRight\">"),
                std::string("<coordinate position=\"lowerRight\"><row>2</row><column>4</column>"
                            "</coordinate>")
                    .size());
  const struct {
    const char* what;
    std::string regions;
    const char* fault;
    bool sender;
  } kCases[] = {
      {"name", Region("Zone1", 0, 0, 2, 4, "/w=="), "Invalid region name: Zone1", true},
      {"region 0", Region("Region0", 0, 0, 2, 4, "/w=="), "Invalid region: Region0", true},
      {"region 4", Region("Region4", 0, 0, 2, 4, "/w=="), "Invalid region: Region4", true},
      {"negative", Region("Region-1", 0, 0, 2, 4, "/w=="), "Invalid region: Region-1", true},
      {"coordinate", missing, "Missing upperLeft or lowerRight coordinate", true},
      {"box", Region("Region1", 0, 0, 3, 4, "/w=="), "Invalid bounding box", false},
      {"a later region's fault",
       Region("Region1", 0, 0, 2, 4, "/w==") + Region("Region9", 0, 0, 1, 1, "AQ=="),
       "Invalid region: Region9", true},
  };
  for (const auto& c : kCases) {
    const std::string reply = SetRegions(c.regions);
    EXPECT_EQ(Fault(reply), c.fault) << c.what;
    EXPECT_NE(reply.find(c.sender ? "SOAP-ENV:Client" : "SOAP-ENV:Server"), std::string::npos)
        << c.what;
    EXPECT_EQ(Stored(), stored) << c.what;
  }
  // Enabled, and the analytics server has no room: refused before saving.
  Grid(2, 4, true);
  const std::string enabled = Stored();
  Analytics("0");
  EXPECT_EQ(Fault(SetRegions(Region("Region1", 0, 0, 2, 4, "Zg=="))),
            "Not enough resources available for MotionDetection");
  EXPECT_EQ(Fault(Call("ClearMDRegions", "<asyncId>3</asyncId>")),
            "Not enough resources available for MotionDetection");
  EXPECT_EQ(Stored(), enabled);
  for (const char* op : {"SetMDConfiguration", "ResetMDConfiguration"}) {
    const std::string reply = Call(op, "");
    EXPECT_EQ(Fault(reply), "Not implemented") << op;
    EXPECT_NE(reply.find("<detail>This operation is not implemented</detail>"), std::string::npos)
        << op;
    EXPECT_NE(reply.find("SOAP-ENV:Server"), std::string::npos) << op;
  }
}

TEST_F(MotionDetectionTest, SilenceAsyncIdAndConstants) {
  const struct {
    const char* enabled;
    const char* answered;
  } kCases[] = {{"0", "0"}, {"2", "1"}, {"1", "1"}, {"0", "0"}};
  for (const auto& c : kCases) {
    const std::string reply =
        Call("SetEnabled", std::string("<enabled>") + c.enabled + "</enabled><asyncId>9</asyncId>");
    EXPECT_EQ(Text(reply, "asyncId"), "9");
    EXPECT_EQ(Text(Call("GetEnabled", ""), "enabled"), c.answered) << c.enabled;
  }
  // A successful SetMDRegions, even without a list, clears the silence.
  EXPECT_EQ(Body(Call("SetMDRegions", "<asyncId>12</asyncId>")),
            "<MotionDetection:SetMDRegionsResponse><asyncId>12</asyncId>"
            "</MotionDetection:SetMDRegionsResponse>");
  EXPECT_EQ(Text(Call("GetEnabled", ""), "enabled"), "0");  // no list: nothing changed
  EXPECT_EQ(Text(Call("ClearMDRegions", "<asyncId>4</asyncId>"), "asyncId"), "4");
  EXPECT_EQ(Text(Call("GetEnabled", ""), "enabled"), "1");
  EXPECT_EQ(Body(Call("GetGridSize", "<asyncId>1</asyncId>")),
            "<MotionDetection:GetGridSizeResponse><rows>2</rows><columns>4</columns>"
            "<asyncId>1</asyncId></MotionDetection:GetGridSizeResponse>");
  EXPECT_EQ(Body(Call("GetGridSize", "")),
            "<MotionDetection:GetGridSizeResponse><rows>2</rows><columns>4</columns>"
            "</MotionDetection:GetGridSizeResponse>");
  EXPECT_EQ(Body(Call("GetMaxRegions", "<asyncId>2</asyncId>")),
            "<MotionDetection:GetMaxRegionsResponse><maxRegions>3</maxRegions>"
            "<asyncId>2</asyncId></MotionDetection:GetMaxRegionsResponse>");
  EXPECT_EQ(Text(Call("GetMaxSensitivity", ""), "maxSensitivity"), "100");
  ASSERT_EQ(Fault(SetRegions(Region("Region3", 0, 0, 1, 1, "AQ==", 0, 1))), "");
  EXPECT_EQ(
      Body(Call("GetMDConfiguration", "")),
      "<MotionDetection:GetMDConfigurationResponse><mdConfig><rows>2</rows>"
      "<columns>4</columns><maxSensitivity>100</maxSensitivity><maxRegions>3</maxRegions>"
      "<alarmEnabled>1</alarmEnabled></mdConfig></MotionDetection:GetMDConfigurationResponse>");
}

// A stream save resizes the grid on its own thread while the SOAP thread
// replaces the configuration: every configuration seen holds a whole grid,
// and the last resize is what stays and what is stored.
TEST_F(MotionDetectionTest, ResizesAndReplacementsOnTwoThreads) {
  auto streams = [](int width, int height) {
    StreamCollection c;
    if (c.video.empty())
      c.video.emplace_back(tMedia::kVideo, tStream::kFirst);
    c.video.front().setImageWidth(width);
    c.video.front().setImageHeight(height);
    return c;
  };
  std::atomic<bool> broken{false};
  std::thread saving([&] {
    for (int i = 0; i < 40; ++i)
      manager_->StreamConfigurationChange(i % 2 ? streams(1920, 1080) : streams(1280, 720));
  });
  for (int i = 0; i < 40; ++i) {
    std::uint64_t resizes = 0;
    MotionDetectionConfiguration c = manager_->GetConfiguration(&resizes);
    if (c.map.GetMap().size() !=
        static_cast<std::size_t>(c.map.GetRows()) * static_cast<std::size_t>(c.map.GetColumns()))
      broken = true;
    c.regions[0].name = "Door";
    c.map.SetMap("1");
    manager_->SetConfig(c, resizes);
  }
  saving.join();
  EXPECT_FALSE(broken);
  // A replacement built before a resize takes the resized, cleared grid.
  std::uint64_t resizes = 0;
  MotionDetectionConfiguration stale = manager_->GetConfiguration(&resizes);
  manager_->StreamConfigurationChange(streams(640, 360));
  stale.map.SetMap("1");
  manager_->SetConfig(stale, resizes);
  EXPECT_EQ(manager_->GetConfiguration().map.GetMap(), std::string(23 * 40, '0'));
  EXPECT_EQ(manager_->GetConfiguration().regions[0].name, "Door");
  manager_->StreamConfigurationChange(streams(1920, 1080));
  const MotionDetectionConfiguration last = manager_->GetConfiguration();
  EXPECT_EQ(last.map.GetRows(), 68);
  EXPECT_EQ(last.map.GetColumns(), 120);
  EXPECT_NE(Stored().find("Height = 68\n"), std::string::npos);
  EXPECT_NE(Stored().find("Width = 120\n"), std::string::npos);
}

// The MetaData service against the metadata object of a fresh environment.
class MetaDataServiceTest : public MotionDetectionTest {
 protected:
  static void SetUpTestSuite() {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", SharedBusDaemon().address().c_str(), 1);
    MotionDetectionTest::SetUpTestSuite();
  }
  void SetUp() override {}
};

TEST_F(MetaDataServiceTest, TextsReachTheMetadataProvider) {
  SimulatedProviders recorder(R"({"metaData": true})");
  EXPECT_EQ(
      Body(Call("SetText", "<X>10</X><Y>20</Y><TIME>5</TIME><TEXT>Gate 1</TEXT>", "MetaData")),
      "<MetaData:SetTextResponse></MetaData:SetTextResponse>");
  EXPECT_EQ(Fault(Call("SetText", "<X>1</X><Y>2</Y><TIME>0</TIME>", "MetaData")), "");
  EXPECT_EQ(Fault(Call("ClearText", "", "MetaData")), "");
  EXPECT_NE(Fault(Call("SetText", "<X>300</X><Y>2</Y><TIME>0</TIME>", "MetaData")), "");
  msgbus::IMsgBus* bus = &imp::MsgBusImp::GetMsgBus(env_);
  EXPECT_EQ(SimulatedProviders::CallTexts(bus),
            (std::vector<std::string>{R"(SetText [10,20,5,"Gate 1"])", R"(SetText [1,2,0,""])",
                                      R"(SetText [0,0,0,""])"}));
}

// ... and a metadata object that has no provider.
class MetaDataWithoutProviderTest : public MetaDataServiceTest {
 protected:
  static void SetUpTestSuite() {
    MetaDataServiceTest::SetUpTestSuite();
    env_->AddImp(TypeInfo::Of<imp::MetaDataImp>(), new imp::MetaDataImp(env_, nullptr));
  }
};

TEST_F(MetaDataWithoutProviderTest, IsAServerFault) {
  for (const char* op : {"SetText", "ClearText"}) {
    const std::string body = std::string(op) == "SetText" ? "<X>1</X><Y>2</Y><TIME>0</TIME>" : "";
    const std::string reply = Call(op, body, "MetaData");
    EXPECT_EQ(Fault(reply), "No MetaDataProvider to handle request") << op;
    EXPECT_NE(reply.find("SOAP-ENV:Server"), std::string::npos) << op;
  }
}

}  // namespace
}  // namespace tavik::vorlan
