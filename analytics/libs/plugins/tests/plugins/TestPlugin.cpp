// A plug-in of the test repository. TEST_PLUGIN_ID names its module;
// TEST_PLUGIN_FAILS makes CreateFactory fail while SCENA_TEST_FAIL_FACTORY is
// set; TEST_PLUGIN_UNLOADABLE makes the library need a symbol nobody defines.
#include <atomic>
#include <cstdlib>
#include <string>

#include "analytics/PluginEntry.h"
#include "analytics/ReferenceCounting.h"

namespace {

std::atomic<int> g_factories{0};

class TestModule : public analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
                   public analytics::IPlugin {
  SCENA_BEGIN_INTERFACE_MAP(TestModule)
  SCENA_INTERFACE_ENTRY(analytics::IPlugin)
  SCENA_END_INTERFACE_MAP()

 public:
  analytics::RESULT GetId(std::string& id) override {
    id = TEST_PLUGIN_ID;
    return analytics::A_OK;
  }
  analytics::RESULT SetConfiguration(const std::string&) override { return analytics::A_OK; }
  analytics::RESULT GetConfiguration(std::string&) override { return analytics::A_OK; }
  analytics::RESULT Start() override { return analytics::A_OK; }
  analytics::RESULT Stop() override { return analytics::A_OK; }
  analytics::RESULT Control(int, void*, size_t) override { return analytics::F_NOT_IMPLEMENTED; }
};

class TestFactory : public analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
                    public analytics::IFactory {
  SCENA_BEGIN_INTERFACE_MAP(TestFactory)
  SCENA_INTERFACE_ENTRY(analytics::IFactory)
  SCENA_END_INTERFACE_MAP()

 public:
  TestFactory() { ++g_factories; }

  analytics::RESULT SupportedModules(analytics::ManifestArray& modules) override {
    modules.emplace_back(TEST_PLUGIN_ID, "Test", "", "Video", false, 0, "", false);
    return analytics::A_OK;
  }
  // Answers how many factories this library made.
  analytics::RESULT GetDefaultConfiguration(std::string& configuration,
                                            const std::string&) override {
    configuration = std::to_string(g_factories.load());
    return analytics::A_OK;
  }
  analytics::RESULT CreateObject(analytics::Interface** object,
                                 const std::string& moduleId) override {
    if (object == nullptr || (!moduleId.empty() && moduleId != TEST_PLUGIN_ID)) {
      return analytics::F_INVALID_ARGS;
    }
    analytics::AutoRef<TestModule> module(new TestModule());
    void* result = nullptr;
    const analytics::RESULT code = module->QueryInterface(analytics::Interface::Guid(), &result);
    if (code == analytics::A_OK) {
      *object = static_cast<analytics::Interface*>(result);
    }
    return code;
  }
};

}  // namespace

#if defined(TEST_PLUGIN_UNLOADABLE)
extern "C" int scena_test_symbol_nobody_defines;
#endif

extern "C" __attribute__((visibility("default"))) analytics::RESULT CreateFactory(
    analytics::IFactory** factory) {
#if defined(TEST_PLUGIN_FAILS)
  if (std::getenv("SCENA_TEST_FAIL_FACTORY") != nullptr) {
    return analytics::F_FAILED;
  }
#endif
#if defined(TEST_PLUGIN_UNLOADABLE)
  if (scena_test_symbol_nobody_defines == 42) {
    return analytics::F_FAILED;
  }
#endif
  return analytics::CreateFactoryOf<TestFactory>(factory);
}

// Visible only inside this library: a plug-in's routines never bind to
// another plug-in's.
extern "C" int scena_test_plugin_helper() { return 1; }
