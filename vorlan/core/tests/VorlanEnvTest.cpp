#include "tavik/vorlan/VorlanEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/ServiceRegistry.h"

namespace tavik::vorlan {
namespace {

// Records the order in which test imps are destroyed.
std::vector<std::string>& Disposed() {
  static std::vector<std::string> disposed;
  return disposed;
}

template <int N>
class TestImp : public IVorlanService {
 public:
  ~TestImp() override { Disposed().push_back("TestImp<" + std::to_string(N) + ">"); }
  static std::atomic<int> spawns;
};
template <int N>
std::atomic<int> TestImp<N>::spawns{0};

using A = TestImp<1>;
using B = TestImp<2>;
using Cyclic = TestImp<3>;
using Failing = TestImp<4>;
using Twice = TestImp<5>;
using Slow = TestImp<6>;
using Unregistered = TestImp<7>;
using Disposing = TestImp<8>;

int failures_left = 0;

// Captures the lines of every logger while alive.
class LogCapture {
 public:
  LogCapture() {
    core::Logger::SetLevelDefault(core::Logger::kTrace, true);
    core::Logger::AddAppender(&log_, false);
  }
  ~LogCapture() { core::Logger::RemoveAppender(&log_); }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < log_.GetMessageCount(); ++i)
      lines.push_back(log_.GetMessage(i));
    return lines;
  }
  int Count(const std::string& line) const {
    const auto lines = Lines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }

 private:
  core::MemoryAppender log_;
};

class VorlanEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Disposed().clear();
    registry_.RegisterImp(TypeInfo::Of<A>(), [](VorlanEnv* env) -> IVorlanService* {
      env->SummonImp(TypeInfo::Of<B>());
      ++A::spawns;
      return new A;
    });
    registry_.RegisterImp(TypeInfo::Of<B>(), [](VorlanEnv*) -> IVorlanService* {
      ++B::spawns;
      return new B;
    });
    registry_.RegisterImp(TypeInfo::Of<Cyclic>(), [](VorlanEnv* env) -> IVorlanService* {
      env->SummonImp(TypeInfo::Of<Cyclic>());
      return new Cyclic;
    });
    registry_.RegisterImp(TypeInfo::Of<Failing>(), [](VorlanEnv*) -> IVorlanService* {
      ++Failing::spawns;
      if (failures_left > 0) {
        --failures_left;
        throw std::runtime_error("device busy");
      }
      return new Failing;
    });
    registry_.RegisterImp(TypeInfo::Of<Twice>(), [](VorlanEnv*) -> IVorlanService* {
      ++Twice::spawns;
      return new Twice;
    });
    registry_.RegisterImp(TypeInfo::Of<Twice>(),
                          [](VorlanEnv*) -> IVorlanService* { throw std::logic_error("second"); });
    registry_.RegisterImp(TypeInfo::Of<Slow>(), [](VorlanEnv*) -> IVorlanService* {
      ++Slow::spawns;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return new Slow;
    });
    registry_.RegisterImp(TypeInfo::Of<Disposing>(), [](VorlanEnv*) -> IVorlanService* {
      ++Disposing::spawns;
      return new Disposing;
    });
    A::spawns = B::spawns = Failing::spawns = Twice::spawns = Slow::spawns = Disposing::spawns = 0;
  }

  std::unique_ptr<VorlanEnv> MakeEnv(const core::IniFile& settings = core::IniFile()) {
    auto env = std::make_unique<VorlanEnv>(settings, nullptr);
    env->ReplaceServiceRegistry(&registry_);
    return env;
  }

  ServiceRegistry registry_;
};

TEST_F(VorlanEnvTest, SummonsOnceAndLogsTheSpawnInOrder) {
  LogCapture log;
  auto env = MakeEnv();
  IVorlanService* first = env->SummonImp(TypeInfo::Of<B>());
  EXPECT_EQ(first, env->SummonImp(TypeInfo::Of<B>()));
  EXPECT_EQ(&env->SummonImpAs<B>(), first);
  EXPECT_EQ(B::spawns, 1);
  const std::string name = TypeInfo::Of<B>().ToString();
  EXPECT_EQ(name, "tavik::vorlan::(anonymous namespace)::TestImp<2>");
  const std::vector<std::string> expected = {"Attempting to spawn imp " + name,
                                             "Successfully spawned imp " + name,
                                             "Spawned imp: " + name};
  EXPECT_EQ(log.Lines(), expected);
}

TEST_F(VorlanEnvTest, RecordsDependenciesFirstAndDisposesInReverse) {
  auto env = MakeEnv();
  env->SummonImp(TypeInfo::Of<A>());
  EXPECT_EQ(A::spawns, 1);
  EXPECT_EQ(B::spawns, 1);
  LogCapture log;
  env.reset();
  EXPECT_EQ(Disposed(), (std::vector<std::string>{"TestImp<1>", "TestImp<2>"}));
  EXPECT_EQ(log.Count("Disposing of imp " + TypeInfo::Of<A>().ToString()), 1);
}

TEST_F(VorlanEnvTest, CircularDependencyIsLoggedAndLeavesTheImpAbsent) {
  auto env = MakeEnv();
  LogCapture log;
  EXPECT_EQ(env->TrySummonImp(TypeInfo::Of<Cyclic>()), nullptr);
  const std::string name = TypeInfo::Of<Cyclic>().ToString();
  const auto lines = log.Lines();
  const auto start = std::find(lines.begin(), lines.end(), "Circular imp dependency detected!");
  ASSERT_NE(start, lines.end());
  ASSERT_GE(lines.end() - start, 4);
  EXPECT_EQ(start[1], "Spawn stack: ");
  EXPECT_EQ(start[2], " --> " + name);
  EXPECT_EQ(start[3], " --> " + name);
  EXPECT_EQ(log.Count("Failed to spawn imp " + name + ": No imp with type " + name + " was found"),
            1);
  EXPECT_THROW(env->SummonImp(TypeInfo::Of<Cyclic>()), osa::Exception);
}

TEST_F(VorlanEnvTest, FailedSpawnIsRetriedOnEverySummon) {
  auto env = MakeEnv();
  failures_left = 2;
  LogCapture log;
  const std::string name = TypeInfo::Of<Failing>().ToString();
  EXPECT_EQ(env->TrySummonImp(TypeInfo::Of<Failing>()), nullptr);
  try {
    env->SummonImp(TypeInfo::Of<Failing>());
    ADD_FAILURE() << "no exception";
  } catch (const osa::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "No imp with type " + name + " was found");
  }
  EXPECT_EQ(log.Count("Failed to spawn imp " + name + ": device busy"), 2);
  EXPECT_NE(env->TrySummonImp(TypeInfo::Of<Failing>()), nullptr);
  EXPECT_EQ(Failing::spawns, 3);
}

TEST_F(VorlanEnvTest, UnknownTypesAndMissingRegistryAreWarnedAbout) {
  LogCapture log;
  {
    auto env = std::make_unique<VorlanEnv>(core::IniFile(), nullptr);
    EXPECT_EQ(env->TrySummonImp(TypeInfo::Of<B>()), nullptr);
  }
  auto env = MakeEnv();
  const std::string name = TypeInfo::Of<Unregistered>().ToString();
  EXPECT_THROW(env->SummonImp(TypeInfo::Of<Unregistered>()), osa::Exception);
  EXPECT_EQ(log.Count("Need to spawn imp " + TypeInfo::Of<B>().ToString() +
                      " but no ServiceRegistry is available"),
            1);
  EXPECT_EQ(log.Count("Imp " + name + " is unknown to ServiceRegistry"), 1);
}

TEST_F(VorlanEnvTest, SecondImpOfATypeIsRefusedAndTheFirstStays) {
  auto env = MakeEnv();
  IVorlanService* first = env->SummonImp(TypeInfo::Of<B>());
  auto second = std::make_unique<B>();
  try {
    env->AddImp(TypeInfo::Of<B>(), second.get());
    ADD_FAILURE() << "no exception";
  } catch (const osa::Exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "An imp named " + TypeInfo::Of<B>().ToString() + " has already been registered");
  }
  EXPECT_EQ(env->SummonImp(TypeInfo::Of<B>()), first);
}

TEST_F(VorlanEnvTest, TypeRegisteredTwiceIsSpawnedByTheFirstFunction) {
  auto env = MakeEnv();
  EXPECT_NE(env->TrySummonImp(TypeInfo::Of<Twice>()), nullptr);
  EXPECT_EQ(Twice::spawns, 1);
}

TEST_F(VorlanEnvTest, WrongClassUnderATypeIsRefusedBySummonImpAs) {
  auto env = MakeEnv();
  env->AddImp(TypeInfo::Of<Unregistered>(), new B);
  EXPECT_EQ(env->TrySummonImpAs<Unregistered>(), nullptr);
  try {
    env->SummonImpAs<Unregistered>();
    ADD_FAILURE() << "no exception";
  } catch (const osa::Exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "Invalid type registered for imp" + TypeInfo::Of<Unregistered>().ToString());
  }
}

TEST_F(VorlanEnvTest, AutomaticImpsAreSpawnedInTypeOrder) {
  std::list<TypeInfo> names;
  registry_.GetAutomaticImpNames(names);
  EXPECT_EQ(names.size(), 8u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  auto env = MakeEnv();
  LogCapture log;
  env->SpawnAutomaticImps();
  EXPECT_EQ(A::spawns, 1);
  EXPECT_EQ(B::spawns, 1);
  EXPECT_EQ(Slow::spawns, 1);
  // Cyclic fails; the types after it are still summoned.
  EXPECT_NE(env->TrySummonImp(TypeInfo::Of<Disposing>()), nullptr);
  EXPECT_EQ(Disposing::spawns, 1);
}

TEST_F(VorlanEnvTest, ConcurrentSummonsOfOneTypeGetOneImp) {
  auto env = MakeEnv();
  std::vector<std::thread> threads;
  std::vector<IVorlanService*> results(4);
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] { results[i] = env->TrySummonImp(TypeInfo::Of<Slow>()); });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(Slow::spawns, 1);
  for (IVorlanService* r : results)
    EXPECT_EQ(r, results[0]);
}

class SummoningOnDisposal : public IVorlanService {
 public:
  explicit SummoningOnDisposal(VorlanEnv* env) : env_(env) {}
  ~SummoningOnDisposal() override { summoned = env_->TrySummonImp(TypeInfo::Of<Disposing>()); }
  static IVorlanService* summoned;

 private:
  VorlanEnv* env_;
};
IVorlanService* SummoningOnDisposal::summoned = nullptr;

TEST_F(VorlanEnvTest, NothingIsSpawnedOnceDisposalHasBegun) {
  auto env = MakeEnv();
  SummoningOnDisposal::summoned = reinterpret_cast<IVorlanService*>(1);
  env->AddImp(TypeInfo::Of<SummoningOnDisposal>(), new SummoningOnDisposal(env.get()));
  env.reset();
  EXPECT_EQ(SummoningOnDisposal::summoned, nullptr);
  EXPECT_EQ(Disposing::spawns, 0);
}

TEST_F(VorlanEnvTest, SecondEnvironmentIsRefused) {
  auto env = MakeEnv();
  EXPECT_EQ(VorlanEnv::Get(), env.get());
  try {
    VorlanEnv second(core::IniFile(), nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const osa::Exception& e) {
    EXPECT_STREQ(e.what(), "VorlanEnv singleton already exists");
  }
  EXPECT_EQ(VorlanEnv::Get(), env.get());
}

TEST_F(VorlanEnvTest, NullSettingsClientIsRefused) {
  try {
    VorlanEnv env(nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const osa::Exception& e) {
    EXPECT_STREQ(e.what(), "Parameter pSettingsClient was NULL");
  }
}

TEST_F(VorlanEnvTest, GetWithoutEnvironmentAborts) {
  EXPECT_DEATH(VorlanEnv::Get(), "Calling VorlanEnv::Get\\(\\) on uninitialized object");
}

TEST_F(VorlanEnvTest, TerminatedMainLoopNeverSleepsAgain) {
  auto env = MakeEnv();
  EXPECT_FALSE(env->SleepMainLoop(1000));
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    env->TerminateMainLoop();
  });
  EXPECT_TRUE(env->SleepMainLoop(0));
  waker.join();
  // True means woken, not timed out: no clock needed to tell the two apart.
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(env->SleepMainLoop(60000000));
}

TEST_F(VorlanEnvTest, ApiCountersTakeStoredValuesOverAndAreWrittenEveryHundredCalls) {
  core::IniFile settings;
  settings.SetValue("Applications/vorlan/stats", "Device:GetUsers", "41");
  settings.SetValue("Applications/vorlan/stats", "Media:GetProfiles", "7x");
  settings.SetValue("Applications/vorlan/stats", "Media:GetStreamUri", "none");
  settings.SetValue("Device/ReadOnly", "ModelName", "Q1615");
  auto env = MakeEnv(settings);
  EXPECT_EQ(env->GetDeviceModelName(), "Q1615");
  auto stored = [&](const std::string& key) {
    return env->GetTavikSettingsClient()->GetValue("[Applications/vorlan/stats]" + key);
  };
  env->LogApi("Device:GetUsers");
  for (int i = 1; i < 99; ++i)
    env->LogApi("Device:GetDeviceInformation");
  EXPECT_EQ(stored("Device:GetUsers"), "41");
  env->LogApi("Device:GetDeviceInformation");  // the 100th call
  EXPECT_EQ(stored("Device:GetUsers"), "42");
  EXPECT_EQ(stored("Device:GetDeviceInformation"), "99");
  EXPECT_EQ(stored("Media:GetProfiles"), "7");
  EXPECT_EQ(stored("Media:GetStreamUri"), "0");
  for (int i = 0; i < 99; ++i)
    env->LogApi("Device:GetDeviceInformation");  // calls 101 to 199
  EXPECT_EQ(stored("Device:GetDeviceInformation"), "99");
  env->LogApi("Device:GetDeviceInformation");  // the 200th call
  EXPECT_EQ(stored("Device:GetDeviceInformation"), "199");
}

TEST(TypeInfoTest, EmptySortsFirstAndNamesNothing) {
  const TypeInfo empty;
  EXPECT_EQ(empty.ToString(), "");
  EXPECT_TRUE(empty < TypeInfo::Of<int>());
  EXPECT_FALSE(TypeInfo::Of<int>() < empty);
  EXPECT_FALSE(empty < empty);
  EXPECT_EQ(empty, TypeInfo());
  EXPECT_EQ(TypeInfo::Of<std::string>(), TypeInfo(typeid(std::string)));
  EXPECT_EQ(TypeInfo::Of<int>() < TypeInfo::Of<long>(), typeid(int).before(typeid(long)));
  EXPECT_EQ(TypeInfo::Of<VorlanEnv>().ToString(), "tavik::vorlan::VorlanEnv");
}

}  // namespace
}  // namespace tavik::vorlan
