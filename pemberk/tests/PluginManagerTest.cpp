#include "tavik/pemberk/PluginManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "TestPlugins.h"
#include "TestSupport.h"
#include "tavik/pemberk/DefaultPluginConfiguration.h"

namespace tavik::pemberk {
namespace {

using testing::ExceptionText;
using testing::Journal;
using testing::LogCapture;

class PluginManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::RegisterTestPlugins();
    Journal::Get().Clear();
  }
};

TEST_F(PluginManagerTest, OneInstancePerNameWhileItLives) {
  PluginManager manager;
  PipelinePlugin* first = manager.CreatePlugin(DefaultPluginConfiguration("", "TestSink", "s"));
  // Type and module of a second request for the name are not compared.
  PipelinePlugin* again = manager.CreatePlugin(DefaultPluginConfiguration("x", "TestSource", "s"));
  EXPECT_EQ(again, first);
  PipelinePlugin::Destroy(first);
  EXPECT_EQ(Journal::Get().Events("s"), (std::vector<std::string>{"created"}));
  PipelinePlugin::Destroy(again);
  EXPECT_EQ(Journal::Get().Events("s").back(), "deleted");

  // The name of a destroyed plug-in makes a new one.
  PipelinePlugin* fresh = manager.CreatePlugin(DefaultPluginConfiguration("", "TestSink", "s"));
  EXPECT_EQ(Journal::Get().Events("s"),
            (std::vector<std::string>{"created", "deleted", "created"}));
  PipelinePlugin::Destroy(fresh);
}

TEST_F(PluginManagerTest, BuiltinTypesAndGeneratedNames) {
  PluginManager manager;
  EXPECT_EQ(ExceptionText(
                [&] { manager.CreatePlugin(DefaultPluginConfiguration("", "NoSuchType", "n")); }),
            "No registered plugin with type NoSuchType");
  EXPECT_EQ(manager.GeneratePluginNameForType("TestFilter"), "TestFilter0");
  PipelinePlugin* a = manager.LoadBuiltinPlugin("TestFilter");
  PipelinePlugin* b = manager.LoadBuiltinPlugin("TestFilter");
  EXPECT_EQ(a->GetName(), "TestFilter0");
  EXPECT_EQ(b->GetName(), "TestFilter1");
  EXPECT_EQ(manager.GeneratePluginNameForType("TestFilter"), "TestFilter2");
  PipelinePlugin::Destroy(a);
  EXPECT_EQ(manager.GeneratePluginNameForType("TestFilter"), "TestFilter0");
  PipelinePlugin::Destroy(b);
}

TEST_F(PluginManagerTest, ModulesAreOpenedOnceAndCheckedForTheirVersion) {
  LogCapture log;
  PluginManager manager;
  PipelinePlugin* counter =
      manager.CreatePlugin(DefaultPluginConfiguration("pemberk-testmodule", "Counter", "counter"));
  PipelinePlugin* printer =
      manager.CreatePlugin(DefaultPluginConfiguration("pemberk-testmodule", "Printer", "printer"));
  EXPECT_EQ(counter->GetName(), "counter");
  EXPECT_EQ(log.Count("Loading module pemberk-testmodule"), 1);
  EXPECT_EQ(
      ExceptionText([&] {
        manager.CreatePlugin(DefaultPluginConfiguration("pemberk-testmodule", "Thrower", "t"));
      }),
      "Thrower factory method in module pemberk-testmodule returned threw no camera");
  EXPECT_EQ(
      ExceptionText([&] {
        manager.CreatePlugin(DefaultPluginConfiguration("pemberk-testmodule", "Nothing", "t"));
      }),
      "Nothing factory method in module pemberk-testmodule returned NULL");
  EXPECT_EQ(ExceptionText([&] {
              manager.CreatePlugin(DefaultPluginConfiguration("pemberk-testmodule", "Nope", "n"));
            }),
            "Symbol Not Found: PemberkCreatePlugin__Nope");

  EXPECT_EQ(
      ExceptionText([&] {
        manager.CreatePlugin(DefaultPluginConfiguration("pemberk-testmodule-v140", "Drop", "d1"));
      }),
      "pemberk-testmodule-v140 expects version 1.4.0 of pemberk, which is incompatible with "
      "the current version of 1.3.0");
  PipelinePlugin* old =
      manager.CreatePlugin(DefaultPluginConfiguration("pemberk-testmodule-v127", "Drop", "d2"));
  EXPECT_EQ(old->GetName(), "d2");
  EXPECT_EQ(ExceptionText([&] {
              manager.CreatePlugin(DefaultPluginConfiguration("pemberk-missing", "X", "m"));
            }).rfind("Invalid Library: pemberk-missing ", 0),
            0u);
  for (PipelinePlugin* p : {counter, printer, old}) {
    PipelinePlugin::Destroy(p);
  }
}

TEST_F(PluginManagerTest, RefusedModuleIsNotKeptOpen) {
  LogCapture log;
  PluginManager manager;
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(
        ExceptionText([&] {
          manager.CreatePlugin(DefaultPluginConfiguration("pemberk-testmodule-v140", "Drop", "d"));
        }),
        "(nothing thrown)");
  }
  // Each request opened the module anew.
  EXPECT_EQ(log.Count("Loading module pemberk-testmodule-v140"), 2);
}

// Module factories' failures, reproduced with built-in registrations that
// stand where a module's factory would.
PipelinePlugin* ThrowingStd(PemberkEnv*, const IPluginConfiguration&) {
  throw std::runtime_error("out of cheese");
}

TEST_F(PluginManagerTest, BuiltinFactoryExceptionsPassThrough) {
  PluginManager::RegisterPlugin("ThrowingStd", &ThrowingStd);
  PluginManager manager;
  try {
    manager.CreatePlugin(DefaultPluginConfiguration("", "ThrowingStd", "t"));
    FAIL() << "nothing thrown";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "out of cheese");
  }
  EXPECT_EQ(manager.GeneratePluginNameForType("t"), "t0");
}

}  // namespace
}  // namespace tavik::pemberk
