#include <gtest/gtest.h>

#include <memory>

#include "WireTestSupport.h"
#include "tavik/core/Delegate.h"
#include "tavik/interfaces/IDiagnosticsProvider.h"
#include "tavik/interfaces/IMenuProvider.h"
#include "tavik/interfaces/IStreamInfoProvider.h"
#include "tavik/interfaces/IVideoInputSourceProvider.h"
#include "tavik/interfaces/IWindowBlankingProvider.h"

namespace tavik::interfaces {
namespace {

using namespace wiretest;  // NOLINT: sample helpers and tables
using tavik::core::CreateDelegate;

const InterfaceTable kVideoInputSource{"com.vantrel.videoInputSource",
                                       "/com/vantrel/videoInputSource",
                                       {
                                           {"GetVideoInputSourceCount", "", "i"},
                                       },
                                       {}};

const InterfaceTable kStreamInfo{"com.vantrel.video.streamInfo",
                                 "/com/vantrel/video/streamInfo",
                                 {
                                     {"GetCurrentVideoConnections", "s", "i"},
                                     {"GetGuaranteedVideoConnections", "s", "i"},
                                 },
                                 {}};

const InterfaceTable kWindowBlanking{"com.vantrel.imaging.windowBlanking",
                                     "/com/vantrel/imaging/windowBlanking",
                                     {
                                         {"GetNumRegions", "", "u"},
                                         {"GetMaxScreenPercentage", "", "d"},
                                         {"IsSpeedCeilingEnabled", "", "b"},
                                         {"SetSpeedCeilingEnabled", "b", nullptr},
                                         {"IsEnabled", "", "b"},
                                         {"CanEnable", "", "b"},
                                         {"SetEnabled", "b", nullptr},
                                         {"GetRegion", "s", "adau"},
                                         {"GetRegions", "", "s"},
                                         {"AddOrUpdateRegion", "sadau", nullptr},
                                         {"DeleteRegion", "s", nullptr},
                                         {"GetScreenPercent", "sad", "d"},
                                         {"GetRegionCenterInMilliDegrees", "s", "ii"},
                                     },
                                     {}};

const InterfaceTable kDiagnostics{"com.vantrel.imaging.diagnostics",
                                  "/com/vantrel/imaging/diagnostics",
                                  {},
                                  {
                                      {"VideoStateChanged", "b"},
                                  }};

const InterfaceTable kMenu{"com.vantrel.osd.menu",
                           "/com/vantrel/osd/menu",
                           {
                               {"EnterOSD", "", nullptr},
                               {"ExitOSD", "", nullptr},
                               {"ScrollUp", "", nullptr},
                               {"ScrollDown", "", nullptr},
                               {"ScrollLeft", "", nullptr},
                               {"ScrollRight", "", nullptr},
                               {"Select", "", nullptr},
                               {"Escape", "", nullptr},
                           },
                           {}};

class FakeVideoInputSource : public IVideoInputSourceProvider {
 public:
  int GetVideoInputSourceCount() const override {
    log.Add("GetVideoInputSourceCount");
    return I(0);
  }
  mutable CallLog log;
};

class FakeStreamInfo : public IStreamInfoProvider {
 public:
  int GetCurrentVideoConnections(const std::string& stream) const override {
    log.Add("GetCurrentVideoConnections", stream);
    return I(0);
  }
  int GetGuaranteedVideoConnections(const std::string& stream) const override {
    log.Add("GetGuaranteedVideoConnections", stream);
    return I(0);
  }
  mutable CallLog log;
};

class FakeWindowBlanking : public IWindowBlankingProvider {
 public:
  unsigned int GetNumRegions() override {
    log.Add("GetNumRegions");
    return U(0);
  }
  double GetMaxScreenPercentage() override {
    log.Add("GetMaxScreenPercentage");
    return D(0);
  }
  bool IsSpeedCeilingEnabled() override { return Flag("IsSpeedCeilingEnabled"); }
  void SetSpeedCeilingEnabled(bool enabled) override { log.Add("SetSpeedCeilingEnabled", enabled); }
  bool IsEnabled() override { return Flag("IsEnabled"); }
  bool CanEnable() override { return Flag("CanEnable"); }
  void SetEnabled(bool enabled) override { log.Add("SetEnabled", enabled); }
  std::vector<double> GetRegion(const std::string& name,
                                std::vector<unsigned int>& colour) override {
    log.Add("GetRegion", name);
    colour = AU(1);
    return AD(0);
  }
  std::string GetRegions() override {
    log.Add("GetRegions");
    return S(0);
  }
  void AddOrUpdateRegion(const std::string& name, const std::vector<double>& rectangle,
                         const std::vector<unsigned int>& colour) override {
    log.Add("AddOrUpdateRegion", name, rectangle, colour);
  }
  void DeleteRegion(const std::string& name) override { log.Add("DeleteRegion", name); }
  double GetScreenPercent(const std::string& name, const std::vector<double>& rectangle) override {
    log.Add("GetScreenPercent", name, rectangle);
    return D(0);
  }
  int GetRegionCenterInMilliDegrees(const std::string& name, int& second) override {
    log.Add("GetRegionCenterInMilliDegrees", name);
    second = I(1);
    return I(0);
  }
  CallLog log;

 private:
  bool Flag(const char* member) {
    log.Add(member);
    return B(0);
  }
};

// Knows no region: fills nothing.
class EmptyWindowBlanking : public IWindowBlankingProvider {
 public:
  std::vector<double> GetRegion(const std::string&, std::vector<unsigned int>&) override {
    return {};
  }
  int GetRegionCenterInMilliDegrees(const std::string&, int&) override { return 17; }
};

class FakeDiagnostics : public IDiagnosticsProvider {
 public:
  void Fire(bool state) { on_video_state_changed_.FireEvent(state); }
};

class FakeMenu : public IMenuProvider {
 public:
  void EnterOSD() override { log.Add("EnterOSD"); }
  void ExitOSD() override { log.Add("ExitOSD"); }
  void ScrollUp() override { log.Add("ScrollUp"); }
  void ScrollDown() override { log.Add("ScrollDown"); }
  void ScrollLeft() override { log.Add("ScrollLeft"); }
  void ScrollRight() override { log.Add("ScrollRight"); }
  void Select() override { log.Add("Select"); }
  void Escape() override { log.Add("Escape"); }
  CallLog log;
};

using VideoWireTest = WireTest;

TEST_F(VideoWireTest, VideoInputSourceServerAnswersTheTable) {
  FakeVideoInputSource source;
  std::unique_ptr<InterfaceServer> server(
      IVideoInputSourceProvider::CreateServer(server_bus_.get(), &source));
  ExpectServerAnswers(kVideoInputSource, source.log);
}

TEST_F(VideoWireTest, VideoInputSourceProxySendsTheTable) {
  std::unique_ptr<IVideoInputSourceProvider> source(
      IVideoInputSourceProvider::CreateClient(client_bus_.get()));
  ExpectProxySends(kVideoInputSource, [&] { EXPECT_EQ(source->GetVideoInputSourceCount(), I(0)); });
}

TEST_F(VideoWireTest, StreamInfoServerAnswersTheTable) {
  FakeStreamInfo info;
  std::unique_ptr<InterfaceServer> server(
      IStreamInfoProvider::CreateServer(server_bus_.get(), &info));
  ExpectServerAnswers(kStreamInfo, info.log);
}

TEST_F(VideoWireTest, StreamInfoProxySendsTheTable) {
  std::unique_ptr<IStreamInfoProvider> info(IStreamInfoProvider::CreateClient(client_bus_.get()));
  ExpectProxySends(kStreamInfo, [&] {
    EXPECT_EQ(info->GetCurrentVideoConnections(S(0)), I(0));
    EXPECT_EQ(info->GetGuaranteedVideoConnections(S(0)), I(0));
  });
}

TEST_F(VideoWireTest, WindowBlankingServerAnswersTheTable) {
  FakeWindowBlanking blanking;
  std::unique_ptr<InterfaceServer> server(
      IWindowBlankingProvider::CreateServer(server_bus_.get(), &blanking));
  ExpectServerAnswers(kWindowBlanking, blanking.log);
}

TEST_F(VideoWireTest, WindowBlankingProxySendsTheTable) {
  std::unique_ptr<IWindowBlankingProvider> blanking(
      IWindowBlankingProvider::CreateClient(client_bus_.get()));
  ExpectProxySends(kWindowBlanking, [&] {
    EXPECT_EQ(blanking->GetNumRegions(), U(0));
    EXPECT_EQ(blanking->GetMaxScreenPercentage(), D(0));
    EXPECT_EQ(blanking->IsSpeedCeilingEnabled(), B(0));
    blanking->SetSpeedCeilingEnabled(B(0));
    EXPECT_EQ(blanking->IsEnabled(), B(0));
    EXPECT_EQ(blanking->CanEnable(), B(0));
    blanking->SetEnabled(B(0));
    std::vector<unsigned> colour{9};
    EXPECT_EQ(blanking->GetRegion(S(0), colour), AD(0));
    EXPECT_EQ(colour, AU(1));
    EXPECT_EQ(blanking->GetRegions(), S(0));
    blanking->AddOrUpdateRegion(S(0), AD(1), AU(2));
    blanking->DeleteRegion(S(0));
    EXPECT_EQ(blanking->GetScreenPercent(S(0), AD(1)), D(0));
    int second = 0;
    EXPECT_EQ(blanking->GetRegionCenterInMilliDegrees(S(0), second), I(0));
    EXPECT_EQ(second, I(1));
  });
}

TEST_F(VideoWireTest, UnknownRegionsGiveWhatTheProviderGives) {
  EmptyWindowBlanking provider;
  std::unique_ptr<InterfaceServer> server(
      IWindowBlankingProvider::CreateServer(server_bus_.get(), &provider));
  std::unique_ptr<IWindowBlankingProvider> blanking(
      IWindowBlankingProvider::CreateClient(client_bus_.get()));
  std::vector<unsigned> colour{1, 2, 3};
  EXPECT_TRUE(blanking->GetRegion("nowhere", colour).empty());
  EXPECT_TRUE(colour.empty());
  int second = 99;
  EXPECT_EQ(blanking->GetRegionCenterInMilliDegrees("nowhere", second), 17);
  EXPECT_EQ(second, 0);
}

TEST_F(VideoWireTest, RegionWithoutGeometryTravelsAsEmptyArrays) {
  auto peer = tavik::testing::StartPeerServer(daemon_.address(), kWindowBlanking.bus_name, 1, "{}");
  std::unique_ptr<IWindowBlankingProvider> blanking(
      IWindowBlankingProvider::CreateClient(client_bus_.get()));
  blanking->AddOrUpdateRegion("privacy 1", {}, {});
  const Json seen = Json::parse(peer->ReadLine());
  EXPECT_EQ(seen["signature"], "sadau");
  EXPECT_EQ(seen["values"], Json::parse(R"(["privacy 1", [], []])"));
  EXPECT_EQ(seen["no_reply"], true);
}

TEST_F(VideoWireTest, DiagnosticsServerSignals) {
  FakeDiagnostics diagnostics;
  std::unique_ptr<InterfaceServer> server(
      IDiagnosticsProvider::CreateServer(server_bus_.get(), &diagnostics));
  ExpectSignalsLeave(kDiagnostics, [&] { diagnostics.Fire(B(0)); });
}

TEST_F(VideoWireTest, DiagnosticsProxyFiresEveryState) {
  CallLog events;
  EventProbe<bool> probe(events, "VideoStateChanged");
  std::unique_ptr<IDiagnosticsProvider> diagnostics(
      IDiagnosticsProvider::CreateClient(client_bus_.get()));
  diagnostics->OnVideoStateChanged().AddDelegate(CreateDelegate(&probe, &EventProbe<bool>::On));
  ExpectEventsFire(kDiagnostics, events);
  // Equal values are not suppressed.
  for (int i = 0; i < 2; ++i) {
    tavik::testing::RunPeer({"emit", daemon_.address(), kDiagnostics.path, kDiagnostics.bus_name,
                             "VideoStateChanged", "b", "[false]"});
  }
  ASSERT_TRUE(tavik::testing::WaitUntil([&] { return events.Count("VideoStateChanged") == 3; }));
  EXPECT_EQ(events.Last("VideoStateChanged"), Json::parse("[false]"));
}

TEST_F(VideoWireTest, MenuServerAnswersTheTable) {
  FakeMenu menu;
  std::unique_ptr<InterfaceServer> server(IMenuProvider::CreateServer(server_bus_.get(), &menu));
  ExpectServerAnswers(kMenu, menu.log);
}

TEST_F(VideoWireTest, MenuKeysLeaveOneWayInOrder) {
  std::unique_ptr<IMenuProvider> menu(IMenuProvider::CreateClient(client_bus_.get()));
  ExpectProxySends(kMenu, [&] {
    menu->EnterOSD();
    menu->ExitOSD();
    menu->ScrollUp();
    menu->ScrollDown();
    menu->ScrollLeft();
    menu->ScrollRight();
    menu->Select();
    menu->Escape();
  });
}

}  // namespace
}  // namespace tavik::interfaces
