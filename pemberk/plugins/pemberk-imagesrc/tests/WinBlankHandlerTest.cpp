// Window blanking: regions kept, persisted in "Imaging/WindowBlanking",
// converted between normalised screen coordinates and sphere directions,
// and served on a private bus. The settings store is an in-process one
// seeded from a file per test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TestBus.h"
#include "TestLog.h"
#include "WinBlankHandler.h"
#include "tavik/core/IniFile.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::pemberk {
namespace {

using Rect = std::vector<double>;
using Colour = std::vector<unsigned int>;

// The handler with its hook counted and a full-frame crop in place of the
// front end's.
class Handler : public WinBlankHandler {
 public:
  explicit Handler(PemberkEnv* env) : WinBlankHandler(env, 2) { SetCrop(5000, 5000, 10000, 10000); }
  void ApplyRegions() override { ++applied; }
  void UpdateCropRegion() override {}
  void SetCrop(int x, int y, int w, int h) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    crop_[0] = x;
    crop_[1] = y;
    crop_[2] = w;
    crop_[3] = h;
  }
  void SetViewWidth(int width) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    view_.width = width;
  }
  std::vector<int> UsedSlots() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<int> used;
    for (int s = 0; s < kSlots; ++s) {
      if (slot_flags_[s] != 0) {
        used.push_back(s + 1);
      }
    }
    return used;
  }
  int SlotOf(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const auto it = regions_.find(name);
    return it == regions_.end() ? 0 : it->second.slot;
  }
  int applied = 0;
};

class WinBlankHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::SharedBusDaemon();
    dir_ = std::filesystem::temp_directory_path() /
           ("wblank-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    handler_.reset();
    env_.reset();
    unsetenv(settings::TavikSettingsClient::kLocalFileVariable);
    std::filesystem::remove_all(dir_);
  }

  // A handler over a store seeded with `stored`.
  Handler& Start(const std::string& stored = "") {
    handler_.reset();
    env_.reset();
    const std::string file = (dir_ / "settings.ini").string();
    std::ofstream(file) << stored;
    setenv(settings::TavikSettingsClient::kLocalFileVariable, file.c_str(), 1);
    env_ = std::make_unique<PemberkEnv>();
    handler_ = std::make_unique<Handler>(env_.get());
    return *handler_;
  }
  // What the handler stored, as text for the next Start.
  std::string Stored() {
    core::IniFile ini;
    env_->GetTavikSettingsClient()->GetSettings("Imaging/WindowBlanking*", ini);
    return ini.SaveToString();
  }
  core::IniFile StoredIni() {
    core::IniFile ini;
    env_->GetTavikSettingsClient()->GetSettings("Imaging/WindowBlanking*", ini);
    return ini;
  }

  std::filesystem::path dir_;
  std::unique_ptr<PemberkEnv> env_;
  std::unique_ptr<Handler> handler_;
};

void ExpectRect(const Rect& got, const Rect& want, double tolerance) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i], want[i], tolerance) << i;
  }
}

TEST_F(WinBlankHandlerTest, RegionsPersistAndReloadInTheirSlots) {
  Handler& h = Start();
  EXPECT_EQ(h.GetNumRegions(), 16u);
  EXPECT_EQ(h.GetMaxScreenPercentage(), 50.0);
  EXPECT_TRUE(h.CanEnable());
  EXPECT_FALSE(h.IsEnabled());  // never stored: off
  EXPECT_FALSE(h.IsSpeedCeilingEnabled());

  h.AddOrUpdateRegion("door", {-0.5, 0.5, 0.5, -0.5}, {255, 0, 0, 255});
  h.AddOrUpdateRegion("window", {0.2, 0.9, 0.9, 0.3}, {0, 10, 200, 128});
  EXPECT_EQ(h.applied, 2);
  Colour colour;
  // Within a few pixels of the 1920 x 1080 view (the sphere map is fixed-point).
  ExpectRect(h.GetRegion("door", colour), {-0.5, 0.5, 0.5, -0.5}, 0.01);
  EXPECT_EQ(colour, (Colour{255, 0, 0, 255}));
  const core::IniFile ini = StoredIni();
  EXPECT_EQ(ini.GetValue("Imaging/WindowBlanking/Region#1", "Name"), "door");
  EXPECT_EQ(ini.GetValue("Imaging/WindowBlanking/Region#2", "Name"), "window");
  EXPECT_EQ(ini.GetInt("Imaging/WindowBlanking/Region#2", "ColorB"), 200);
  EXPECT_EQ(ini.GetInt("Imaging/WindowBlanking/Region#2", "ColorA"), 128);
  EXPECT_LT(ini.GetDouble("Imaging/WindowBlanking/Region#1/Point#1", "Pan"), 360.0);
  EXPECT_GT(ini.GetDouble("Imaging/WindowBlanking/Region#1/Point#1", "Tilt"), 0.0);

  h.SetEnabled(true);
  h.SetSpeedCeilingEnabled(true);
  const std::string stored = Stored();
  Handler& again = Start(stored);
  EXPECT_TRUE(again.IsEnabled());
  EXPECT_TRUE(again.IsSpeedCeilingEnabled());
  EXPECT_EQ(again.SlotOf("door"), 1);
  EXPECT_EQ(again.SlotOf("window"), 2);
  colour.clear();
  ExpectRect(again.GetRegion("window", colour), {0.2, 0.9, 0.9, 0.3}, 0.01);
  EXPECT_EQ(colour, (Colour{0, 10, 200, 128}));
}

TEST_F(WinBlankHandlerTest, SlotsFillFromTheLowestAndStopAtSixteen) {
  Handler& h = Start();
  for (int i = 0; i < 16; ++i) {
    h.AddOrUpdateRegion("r" + std::to_string(100 + i), {-0.1, 0.1, 0.1, -0.1}, {1, 2, 3, 4});
  }
  EXPECT_EQ(h.UsedSlots().size(), 16u);
  test::LogRecorder log({"wblank"});
  h.AddOrUpdateRegion("seventeenth", {-0.1, 0.1, 0.1, -0.1}, {1, 2, 3, 4});
  EXPECT_EQ(log.Count("AddOrUpdateRegion(): trying to exceed max regions"), 1);
  EXPECT_EQ(h.SlotOf("seventeenth"), 0);
  // Updating one of the sixteen keeps its slot.
  h.AddOrUpdateRegion("r105", {-0.3, 0.3, 0.3, -0.3}, {9, 9, 9, 9});
  EXPECT_EQ(h.SlotOf("r105"), 6);

  h.DeleteRegion("r103");
  h.DeleteRegion("r101");
  const core::IniFile ini = StoredIni();
  EXPECT_EQ(ini.GetValue("Imaging/WindowBlanking/Region#4", "Name"), "Empty");
  EXPECT_TRUE(ini.HasValue("Imaging/WindowBlanking/Region#4", "ColorR"));
  EXPECT_TRUE(ini.HasValue("Imaging/WindowBlanking/Region#4/Point#1", "Pan"));
  h.AddOrUpdateRegion("new", {-0.1, 0.1, 0.1, -0.1}, {1, 2, 3, 4});
  EXPECT_EQ(h.SlotOf("new"), 2);

  // A deleted region does not come back after a restart.
  Handler& again = Start(Stored());
  EXPECT_EQ(again.SlotOf("r103"), 0);
  EXPECT_EQ(again.SlotOf("new"), 2);
  EXPECT_EQ(again.UsedSlots().size(), 15u);
}

TEST_F(WinBlankHandlerTest, RefusedChangesLogAndChangeNothing) {
  Handler& h = Start();
  h.AddOrUpdateRegion("kept", {-0.5, 0.5, 0.5, -0.5}, {1, 2, 3, 4});
  const int applied = h.applied;
  const struct {
    const char* name;
    Rect rect;
    Colour colour;
    const char* line;
  } kCases[] = {
      {"", {-0.5, 0.5, 0.5, -0.5}, {1, 2, 3, 4}, "AddOrUpdateRegion(): invalid name"},
      {"x", {-0.5, 0.5, 0.5}, {1, 2, 3, 4}, "AddOrUpdateRegion(): invalid points array"},
      {"x", {0.2, 0.5, 0.2 + 1e-7, -0.5}, {1, 2, 3, 4}, "AddOrUpdateRegion(): invalid points array"},
      {"x", {-0.5, 0.5, 0.5, 0.5}, {1, 2, 3, 4}, "AddOrUpdateRegion(): invalid points array"},
      {"x", {-0.5, 0.5, 1.0001, -0.5}, {1, 2, 3, 4}, "AddOrUpdateRegion(): invalid points array"},
      {"x", {-1.0001, 0.5, 0.5, -0.5}, {1, 2, 3, 4}, "AddOrUpdateRegion(): invalid points array"},
      {"x", {-0.5, 0.5, 0.5, -0.5}, {1, 2, 256, 4}, "AddOrUpdateRegion(): invalid color array"},
      {"x", {-0.5, 0.5, 0.5, -0.5}, {1, 2, 3}, "AddOrUpdateRegion(): invalid color array"},
      {"kept", {-0.5, 0.5, 0.5, -0.5}, {1, 2, 3, 4, 5}, "AddOrUpdateRegion(): invalid color array"},
  };
  test::LogRecorder log({"wblank"});
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    log.Clear();
    h.AddOrUpdateRegion(c.name, c.rect, c.colour);
    EXPECT_EQ(log.Count(c.line), 1);
    EXPECT_EQ(h.SlotOf("x"), 0);
    EXPECT_EQ(h.applied, applied);
  }
  log.Clear();
  h.DeleteRegion("");
  h.DeleteRegion("missing");
  int tilt = 7;
  EXPECT_EQ(h.GetRegionCenterInMilliDegrees("", tilt), -1);
  EXPECT_EQ(tilt, 0);
  EXPECT_EQ(h.GetRegionCenterInMilliDegrees("missing", tilt), -1);
  EXPECT_EQ(log.Count("DeleteRegion(): invalid name"), 1);
  EXPECT_EQ(log.Count("DeleteRegion(): region missing does not exist"), 1);
  EXPECT_EQ(log.Count("GetRegionCenterInMilliDegrees(): invalid name"), 1);
  EXPECT_EQ(log.Count("GetRegionCenterInMilliDegrees(): region missing does not exist"), 1);
  Colour colour;
  EXPECT_TRUE(h.GetRegion("missing", colour).empty());
  EXPECT_TRUE(log.Contains("GetRegion(missing): no such region"));
  EXPECT_EQ(h.SlotOf("kept"), 1);

  // Before the view has a size nothing changes.
  h.SetViewWidth(0);
  log.Clear();
  h.AddOrUpdateRegion("y", {-0.5, 0.5, 0.5, -0.5}, {1, 2, 3, 4});
  EXPECT_EQ(h.GetRegions(), "");
  EXPECT_EQ(h.GetScreenPercent("", {-1, 1, 1, -1}), 100.0);
  EXPECT_EQ(log.Count("AddOrUpdateRegion(): can't modify regions before streaming begins"), 1);
  EXPECT_EQ(log.Count("GetRegions(): can't get regions before streaming begins"), 1);
  EXPECT_EQ(h.SlotOf("y"), 0);
}

TEST_F(WinBlankHandlerTest, StoredAnglesAreClampedAndDuplicateNamesLoadOnce) {
  std::string stored = "[Imaging/WindowBlanking]\nEnabled = true\n";
  auto region = [&](int slot, const std::string& name, double pan, double tilt) {
    const std::string g = "Imaging/WindowBlanking/Region#" + std::to_string(slot);
    stored += "[" + g + "]\nName = " + name + "\nColorR = 300\n";
    for (int k = 1; k <= 4; ++k) {
      stored += "[" + g + "/Point#" + std::to_string(k) + "]\nPan = " + std::to_string(pan) +
                "\nTilt = " + std::to_string(tilt) + "\n";
    }
  };
  region(3, "high", 360, 95);
  region(5, "twice", 10, 0);
  region(7, "twice", 20, 0);
  region(8, "Empty", 0, 0);
  test::LogRecorder log({"wblank"});
  Handler& h = Start(stored);
  EXPECT_TRUE(log.Contains("tilt_d = 95.000000"));
  EXPECT_TRUE(log.Contains("pan_d = 360.000000"));
  EXPECT_EQ(h.UsedSlots(), (std::vector<int>{3, 5}));
  int tilt = 0;
  EXPECT_EQ(h.GetRegionCenterInMilliDegrees("high", tilt), 0);
  EXPECT_EQ(tilt, 90000);
  EXPECT_EQ(h.GetRegionCenterInMilliDegrees("twice", tilt), 10000);
  EXPECT_EQ(tilt, 0);
  Colour colour;
  h.GetRegion("twice", colour);
  EXPECT_EQ(colour, (Colour{300 & 0xFF, 0, 0, 255}));
}

TEST_F(WinBlankHandlerTest, RegionsBehindTheViewAndScreenPercent) {
  std::string stored;
  for (int k = 1; k <= 4; ++k) {
    stored += "[Imaging/WindowBlanking/Region#1/Point#" + std::to_string(k) +
              "]\nPan = 180\nTilt = 0\n";
  }
  stored += "[Imaging/WindowBlanking/Region#1]\nName = back\nColorG = 9\n";
  Handler& h = Start(stored);
  Colour colour;
  ExpectRect(h.GetRegion("back", colour), {-2, -2, -2, -2}, 0);
  EXPECT_EQ(colour, (Colour{0, 9, 0, 255}));
  EXPECT_NE(h.GetRegions().find("\"x\" : -2"), std::string::npos);

  // With no region in front, the candidate's own area.
  EXPECT_DOUBLE_EQ(h.GetScreenPercent("", {-1, 1, 1, -1}), 100.0);
  EXPECT_DOUBLE_EQ(h.GetScreenPercent("", {-0.5, 0.5, 0.5, -0.5}), 25.0);
  h.AddOrUpdateRegion("half", {-1, 1, 0, -1}, {1, 1, 1, 1});
  EXPECT_NEAR(h.GetScreenPercent("", {-0.5, 0.5, 0.5, -0.5}), 75.0, 0.5);
  EXPECT_NEAR(h.GetScreenPercent("half", {-0.5, 0.5, 0.5, -0.5}), 25.0, 1e-9);
  test::LogRecorder log({"wblank"});
  EXPECT_EQ(h.GetScreenPercent("", {0.1, 0.2}), 100.0);
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(WinBlankHandlerTest, EnablingWritesOnlyChanges) {
  Handler& h = Start();
  h.SetEnabled(false);
  EXPECT_EQ(h.applied, 0);
  EXPECT_FALSE(StoredIni().HasValue("Imaging/WindowBlanking", "Enabled"));
  h.SetEnabled(true);
  EXPECT_EQ(h.applied, 1);
  EXPECT_EQ(StoredIni().GetValue("Imaging/WindowBlanking", "Enabled"), "true");
  h.SetEnabled(true);
  EXPECT_EQ(h.applied, 1);
  h.SetEnabled(false);
  EXPECT_EQ(h.applied, 2);
  EXPECT_EQ(StoredIni().GetValue("Imaging/WindowBlanking", "Enabled"), "false");
  h.SetSpeedCeilingEnabled(true);
  EXPECT_EQ(StoredIni().GetValue("Imaging/WindowBlanking", "SpeedCeilingEnabled"), "true");
  EXPECT_EQ(h.applied, 2);
}

TEST_F(WinBlankHandlerTest, RegionsDocumentInTheMultiLineLayout) {
  Handler& h = Start();
  EXPECT_EQ(h.GetRegions(), "{\n\t\"Regions\" : []\n}");
  h.AddOrUpdateRegion("b", {-1, 1, 1, -1}, {1, 2, 3, 4});
  h.AddOrUpdateRegion("a", {-1, 1, 1, -1}, {5, 6, 7, 8});
  const std::string doc = h.GetRegions();
  EXPECT_EQ(doc.rfind("{\n\t\"Regions\" : [\n\t\t{\n\t\t\t\"Name\" : \"a\",\n\t\t\t\"Color\" : {\n"
                      "\t\t\t\t\"r\" : 5,\n\t\t\t\t\"g\" : 6,\n\t\t\t\t\"b\" : 7,\n"
                      "\t\t\t\t\"a\" : 8\n\t\t\t},\n\t\t\t\"TopLeft\" : {\n\t\t\t\t\"x\" : ",
                      0),
            0u)
      << doc;
  EXPECT_LT(doc.find("\"a\""), doc.find("\"b\""));
  // The centre of a centred full-screen region is straight ahead.
  int tilt = 1;
  const int pan = h.GetRegionCenterInMilliDegrees("a", tilt);
  EXPECT_TRUE(pan <= 100 || pan >= 359900) << pan;
  EXPECT_LE(std::abs(tilt), 100);
}

TEST_F(WinBlankHandlerTest, ServedOnTheBus) {
  Start();
  const std::string& bus = testing::SharedBusDaemon().address();
  const std::string target =
      "com.vantrel.imaging.windowBlanking /com/vantrel/imaging/windowBlanking "
      "com.vantrel.imaging.windowBlanking ";
  auto busctl = [&](const std::string& args) {
    const std::string command = "busctl --address=" + bus + " " + args + " 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
      char line[4096];
      while (std::fgets(line, sizeof line, p) != nullptr) {
        out += line;
      }
      pclose(p);
    }
    return out;
  };
  EXPECT_EQ(busctl("call " + target + "GetNumRegions"), "u 16\n");
  // Methods without a result get no reply.
  busctl("--expect-reply=no call " + target + "AddOrUpdateRegion sadau -- door 4 -0.5 0.5 0.5 -0.5 4 1 2 3 4");
  const std::string reply = busctl("call " + target + "GetRegion s door");
  EXPECT_EQ(reply.rfind("adau 4 -0.49", 0), 0u) << reply;
  EXPECT_NE(reply.find(" 4 1 2 3 4\n"), std::string::npos) << reply;
  EXPECT_EQ(handler_->SlotOf("door"), 1);
}

}  // namespace
}  // namespace tavik::pemberk
