#include "tavik/hadrel/HadrelEnv.h"

#include <gtest/gtest.h>

#include "TestBus.h"
#include "tavik/hadrel/source/MotionStateCommon.h"
#include "tavik/interfaces/IMotionStateProvider.h"
#include "tavik/osa/Exception.h"

namespace tavik::hadrel {
namespace {

using source::MotionStateCommon;

class Other : public HadrelEnv::IHadrelComponent {};

std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const tavik::osa::Exception& e) {
    return e.what();
  }
  return "";
}

class HadrelEnvTest : public ::testing::Test {
 protected:
  void SetUp() override { tavik::testing::SharedBusDaemon(); }
};

TEST_F(HadrelEnvTest, LookUpsShareOneMotionStateClient) {
  HadrelEnv env;
  ASSERT_NE(env.GetMsgBus(), nullptr);
  EXPECT_EQ(env.GetComponent(MotionStateCommon::kComponentId), nullptr);
  MotionStateCommon* first = MotionStateCommon::GetInstance(&env);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first->GetClient(), nullptr);
  EXPECT_EQ(MotionStateCommon::GetInstance(&env), first);
  EXPECT_EQ(env.GetComponent("MotionStateCommonComponent"), first);
  env.StartMsgBus();
  env.StartMsgBus();  // a reload: the bus already listens
  EXPECT_EQ(MotionStateCommon::GetInstance(&env), first);
}

TEST_F(HadrelEnvTest, ATakenIdThrowsAndKeepsTheFirst) {
  HadrelEnv env;
  auto owned = std::make_unique<Other>();
  Other* first = owned.get();
  env.RegisterComponent("AlarmCommonComponent", std::move(owned));
  EXPECT_EQ(
      ErrorOf([&] { env.RegisterComponent("AlarmCommonComponent", std::make_unique<Other>()); }),
      "ComponentId AlarmCommonComponent already taken");
  EXPECT_EQ(env.GetComponent("AlarmCommonComponent"), first);

  // Another class under the motion-state id counts as none, and the
  // registration that follows fails.
  env.RegisterComponent(MotionStateCommon::kComponentId, std::make_unique<Other>());
  EXPECT_EQ(ErrorOf([&] { MotionStateCommon::GetInstance(&env); }),
            "ComponentId MotionStateCommonComponent already taken");
  EXPECT_NE(dynamic_cast<Other*>(env.GetComponent(MotionStateCommon::kComponentId)), nullptr);
}

TEST_F(HadrelEnvTest, NullEnvironmentIsRefused) {
  EXPECT_EQ(ErrorOf([] { MotionStateCommon common(nullptr); }), "Parameter pEnv was NULL");
  EXPECT_EQ(ErrorOf([] { MotionStateCommon::GetInstance(nullptr); }), "Parameter pEnv was NULL");
}

}  // namespace
}  // namespace tavik::hadrel
