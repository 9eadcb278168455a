#include <gtest/gtest.h>

#include <memory>

#include "WireTestSupport.h"
#include "tavik/interfaces/IFocusProvider.h"
#include "tavik/interfaces/IFocusV2Provider.h"
#include "tavik/interfaces/IZoomProvider.h"

namespace tavik::interfaces {
namespace {

using namespace wiretest;  // NOLINT: sample helpers and tables

const InterfaceTable kZoom{"com.vantrel.lens.zoom",
                           "/com/vantrel/lens/zoom",
                           {
                               {"SetMagnificationThousandthsX", "ui", nullptr},
                               {"SetMaxMagnificationThousandthsX", "u", nullptr},
                               {"GetMagnificationThousandthsX", "", "u"},
                               {"GetMaxMagnificationThousandthsX", "", "u"},
                               {"GetMaxDigitalMagnificationThousandthsX", "", "u"},
                               {"GetMaxOpticalMagnificationThousandthsX", "", "u"},
                               {"GetHorizontalViewAngleAt1XThousandthsDegree", "", "u"},
                               {"ZoomRelative", "ii", nullptr},
                           },
                           {}};

const InterfaceTable kFocus{"com.vantrel.lens.focus",
                            "/com/vantrel/lens/focus",
                            {
                                {"SetAutoFocusEnabled", "b", nullptr},
                                {"MoveFocus", "i", nullptr},
                            },
                            {}};

const InterfaceTable kFocusV2{"com.vantrel.lens.focusV2",
                              "/com/vantrel/lens/focusV2",
                              {
                                  {"AutoFocus", "b", nullptr},
                                  {"AutoBackFocus", "", nullptr},
                                  {"GetMinPosition", "", "d"},
                                  {"GetMaxPosition", "", "d"},
                                  {"GetMinTranslation", "", "d"},
                                  {"GetMaxTranslation", "", "d"},
                                  {"GetPosition", "", "d"},
                                  {"SetPosition", "d", nullptr},
                                  {"RelativeFocus", "d", nullptr},
                              },
                              {}};

class FakeZoom : public IZoomProvider {
 public:
  void SetMagnificationThousandthsX(unsigned int magnification, int priority) override {
    log.Add("SetMagnificationThousandthsX", magnification, priority);
  }
  void SetMaxMagnificationThousandthsX(unsigned int max) override {
    log.Add("SetMaxMagnificationThousandthsX", max);
  }
  unsigned int GetMagnificationThousandthsX() const override {
    log.Add("GetMagnificationThousandthsX");
    return U(0);
  }
  unsigned int GetMaxMagnificationThousandthsX() const override {
    log.Add("GetMaxMagnificationThousandthsX");
    return U(0);
  }
  unsigned int GetMaxDigitalMagnificationThousandthsX() const override {
    log.Add("GetMaxDigitalMagnificationThousandthsX");
    return U(0);
  }
  unsigned int GetMaxOpticalMagnificationThousandthsX() const override {
    log.Add("GetMaxOpticalMagnificationThousandthsX");
    return U(0);
  }
  unsigned int GetHorizontalViewAngleAt1XThousandthsDegree() const override {
    log.Add("GetHorizontalViewAngleAt1XThousandthsDegree");
    return U(0);
  }
  void ZoomRelative(int direction, int priority) override {
    log.Add("ZoomRelative", direction, priority);
  }
  mutable CallLog log;
};

class FakeFocus : public IFocusProvider {
 public:
  void SetAutoFocusEnabled(bool enabled) override { log.Add("SetAutoFocusEnabled", enabled); }
  void MoveFocus(int direction) override { log.Add("MoveFocus", direction); }
  CallLog log;
};

class FakeFocusV2 : public IFocusV2Provider {
 public:
  void AutoFocus(bool enabled) override { log.Add("AutoFocus", enabled); }
  void AutoBackFocus() override { log.Add("AutoBackFocus"); }
  double GetMinPosition() override { return Answer("GetMinPosition"); }
  double GetMaxPosition() override { return Answer("GetMaxPosition"); }
  double GetMinTranslation() override { return Answer("GetMinTranslation"); }
  double GetMaxTranslation() override { return Answer("GetMaxTranslation"); }
  double GetPosition() override { return Answer("GetPosition"); }
  void SetPosition(double position) override { log.Add("SetPosition", position); }
  void RelativeFocus(double step) override { log.Add("RelativeFocus", step); }
  CallLog log;

 private:
  double Answer(const char* member) {
    log.Add(member);
    return D(0);
  }
};

using LensWireTest = WireTest;

TEST_F(LensWireTest, ZoomServerAnswersTheTable) {
  FakeZoom zoom;
  std::unique_ptr<InterfaceServer> server(IZoomProvider::CreateServer(server_bus_.get(), &zoom));
  ExpectServerAnswers(kZoom, zoom.log);
}

TEST_F(LensWireTest, ZoomProxySendsTheTable) {
  std::unique_ptr<IZoomProvider> zoom(IZoomProvider::CreateClient(client_bus_.get()));
  ExpectProxySends(kZoom, [&] {
    zoom->SetMagnificationThousandthsX(U(0), I(1));
    zoom->SetMaxMagnificationThousandthsX(U(0));
    EXPECT_EQ(zoom->GetMagnificationThousandthsX(), U(0));
    EXPECT_EQ(zoom->GetMaxMagnificationThousandthsX(), U(0));
    EXPECT_EQ(zoom->GetMaxDigitalMagnificationThousandthsX(), U(0));
    EXPECT_EQ(zoom->GetMaxOpticalMagnificationThousandthsX(), U(0));
    EXPECT_EQ(zoom->GetHorizontalViewAngleAt1XThousandthsDegree(), U(0));
    zoom->ZoomRelative(I(0), I(1));
  });
}

TEST_F(LensWireTest, ZoomStopTravelsOneWayLikeTheStart) {
  FakeZoom provider;
  std::unique_ptr<InterfaceServer> server(
      IZoomProvider::CreateServer(server_bus_.get(), &provider));
  std::unique_ptr<IZoomProvider> zoom(IZoomProvider::CreateClient(client_bus_.get()));
  zoom->ZoomRelative(IZoomProvider::kZoomIn, 300);
  zoom->ZoomRelative(IZoomProvider::kZoomStop, 300);
  ASSERT_TRUE(tavik::testing::WaitUntil([&] { return provider.log.Count("ZoomRelative") == 2; }));
  EXPECT_EQ(provider.log.Last("ZoomRelative"), Json::parse("[0, 300]"));
  EXPECT_EQ(IZoomProvider::kZoomOut, -1);
}

TEST_F(LensWireTest, FocusServerAnswersTheTable) {
  FakeFocus focus;
  std::unique_ptr<InterfaceServer> server(IFocusProvider::CreateServer(server_bus_.get(), &focus));
  ExpectServerAnswers(kFocus, focus.log);
}

TEST_F(LensWireTest, FocusProxySendsTheTable) {
  std::unique_ptr<IFocusProvider> focus(IFocusProvider::CreateClient(client_bus_.get()));
  ExpectProxySends(kFocus, [&] {
    focus->SetAutoFocusEnabled(B(0));
    focus->MoveFocus(I(0));
  });
}

TEST_F(LensWireTest, FocusV2ServerAnswersTheTable) {
  FakeFocusV2 focus;
  std::unique_ptr<InterfaceServer> server(
      IFocusV2Provider::CreateServer(server_bus_.get(), &focus));
  ExpectServerAnswers(kFocusV2, focus.log);
}

TEST_F(LensWireTest, FocusV2ProxySendsTheTable) {
  std::unique_ptr<IFocusV2Provider> focus(IFocusV2Provider::CreateClient(client_bus_.get()));
  ExpectProxySends(kFocusV2, [&] {
    focus->AutoFocus(B(0));
    focus->AutoBackFocus();
    EXPECT_EQ(focus->GetMinPosition(), D(0));
    EXPECT_EQ(focus->GetMaxPosition(), D(0));
    EXPECT_EQ(focus->GetMinTranslation(), D(0));
    EXPECT_EQ(focus->GetMaxTranslation(), D(0));
    EXPECT_EQ(focus->GetPosition(), D(0));
    focus->SetPosition(D(0));
    focus->RelativeFocus(D(0));
  });
}

TEST_F(LensWireTest, GettersOfAProviderThatOverridesNothingFailAtTheCaller) {
  IFocusV2Provider nothing;
  std::unique_ptr<InterfaceServer> server(
      IFocusV2Provider::CreateServer(server_bus_.get(), &nothing));
  std::unique_ptr<IFocusV2Provider> focus(IFocusV2Provider::CreateClient(client_bus_.get()));
  focus->SetPosition(1.0);  // one-way: returns normally
  EXPECT_EQ(ThrownText([&] { focus->GetPosition(); }),
            "DBUS call com.vantrel.lens.focusV2::GetPosition failed: unimplemented");
}

}  // namespace
}  // namespace tavik::interfaces
