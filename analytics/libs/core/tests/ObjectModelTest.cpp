#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "analytics/Interface.h"
#include "analytics/PluginEntry.h"
#include "analytics/ReferenceCounting.h"

namespace analytics {
namespace {

std::atomic<int> g_destroyed{0};

// Shaped like an engine module: three interfaces after the counting base.
class TestEngine : public ReferenceCountingImpl<MultiThreadModel>,
                   public IPlugin,
                   public IVideoSink,
                   public IMetadataSource {
  SCENA_BEGIN_INTERFACE_MAP(TestEngine)
  SCENA_INTERFACE_ENTRY(IPlugin)
  SCENA_INTERFACE_ENTRY(IVideoSink)
  SCENA_INTERFACE_ENTRY(IMetadataSource)
  SCENA_END_INTERFACE_MAP()

 public:
  bool take_pair_in_destructor = false;

  RESULT GetId(std::string& id) override {
    id = "com.vantrel.engine.test";
    return A_OK;
  }
  RESULT SetConfiguration(const std::string&) override { return A_OK; }
  RESULT GetConfiguration(std::string&) override { return A_OK; }
  RESULT Start() override { return A_OK; }
  RESULT Stop() override { return A_OK; }
  RESULT Control(int, void*, size_t) override { return F_NOT_IMPLEMENTED; }
  RESULT AcceptedMediaType(MediaType& type) override {
    type = kYCC420SP;
    return A_OK;
  }
  RESULT SetResolution(int, int) override { return A_OK; }
  RESULT SetFrameRate(int) override { return A_OK; }
  RESULT OnMediaFrame(MediaFrame&) override { return A_OK; }
  RESULT GeneratedMediaType(MediaType& type) override {
    type = kMetaOnvif;
    return A_OK;
  }
  RESULT Connect(IMetadataSink*) override { return A_OK; }
  RESULT Disconnect(IMetadataSink*) override { return A_OK; }

 protected:
  ~TestEngine() override {
    if (take_pair_in_destructor) {
      // A member releasing what it held on the object must not destroy it again.
      AddRef();
      Release();
    }
    ++g_destroyed;
  }
};

class TestFactory : public ReferenceCountingImpl<MultiThreadModel>, public IFactory {
  SCENA_BEGIN_INTERFACE_MAP(TestFactory)
  SCENA_INTERFACE_ENTRY(IFactory)
  SCENA_END_INTERFACE_MAP()

 public:
  RESULT SupportedModules(ManifestArray& modules) override {
    modules.emplace_back("com.vantrel.engine.test", "Test", "", "Video", true, 5, "", false);
    return A_OK;
  }
  RESULT GetDefaultConfiguration(std::string&, const std::string&) override {
    return F_NOT_IMPLEMENTED;
  }
  RESULT CreateObject(Interface** object, const std::string& moduleId) override {
    if (object == nullptr || (!moduleId.empty() && moduleId != "com.vantrel.engine.test")) {
      return F_INVALID_ARGS;
    }
    AutoRef<TestEngine> engine(new TestEngine());
    void* result = nullptr;
    const RESULT code = engine->QueryInterface(Interface::Guid(), &result);
    if (code == A_OK) {
      *object = static_cast<Interface*>(result);
    }
    return code;
  }
};

class ThrowingFactory : public TestFactory {
 public:
  ThrowingFactory() { throw std::runtime_error("no memory"); }
};

TEST(ObjectModelTest, TableRowsGiveEachInterfaceAtItsOffset) {
  const INT_GUID_MAP_ENTRY* entries = TestEngine::_GetEntries();
  EXPECT_EQ(entries, TestEngine::_GetEntries());  // built once
  ASSERT_EQ(entries[0].pFunc, reinterpret_cast<_VA_CREATORARGFUNC>(1));
  ASSERT_EQ(entries[1].pFunc, reinterpret_cast<_VA_CREATORARGFUNC>(1));
  ASSERT_EQ(entries[2].pFunc, reinterpret_cast<_VA_CREATORARGFUNC>(1));
  EXPECT_EQ(entries[3].pFunc, nullptr);
  EXPECT_TRUE(entries[0].iid == IPlugin::Guid());
  EXPECT_TRUE(entries[1].iid == IVideoSink::Guid());
  EXPECT_TRUE(entries[2].iid == IMetadataSource::Guid());

  TestEngine* engine = new TestEngine();
  auto* base = reinterpret_cast<unsigned char*>(engine);
  EXPECT_EQ(base + entries[0].offset, reinterpret_cast<unsigned char*>(static_cast<IPlugin*>(engine)));
  EXPECT_EQ(base + entries[1].offset,
            reinterpret_cast<unsigned char*>(static_cast<IVideoSink*>(engine)));
  EXPECT_EQ(base + entries[2].offset,
            reinterpret_cast<unsigned char*>(static_cast<IMetadataSource*>(engine)));
  engine->Release();
}

TEST(ObjectModelTest, QueryInterfaceAddsOneReferencePerPointerAndRefusesOthers) {
  g_destroyed = 0;
  TestEngine* engine = new TestEngine();
  EXPECT_EQ(engine->RefCount(), 1u);

  const struct {
    Guid iid;
    void* expected;
  } kCases[] = {
      {Interface::Guid(), static_cast<IPlugin*>(engine)},
      {IPlugin::Guid(), static_cast<IPlugin*>(engine)},
      {IVideoSink::Guid(), static_cast<IVideoSink*>(engine)},
      {IMetadataSource::Guid(), static_cast<IMetadataSource*>(engine)},
  };
  ULONG count = 1;
  for (const auto& c : kCases) {
    void* result = nullptr;
    ASSERT_EQ(engine->QueryInterface(c.iid, &result), A_OK);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(engine->RefCount(), ++count);
  }

  void* untouched = reinterpret_cast<void*>(0x1234);
  for (const Guid& refused : {IFactory::Guid(), IEventSink::Guid(), Guid(), Guid::Generate()}) {
    EXPECT_EQ(engine->QueryInterface(refused, &untouched), F_NOT_IMPLEMENTED);
    EXPECT_EQ(untouched, reinterpret_cast<void*>(0x1234));
  }
  EXPECT_EQ(engine->RefCount(), count);

  // Calls through any of the interface pointers reach the same object.
  IVideoSink* sink = static_cast<IVideoSink*>(kCases[2].expected);
  MediaType type = kUnknown;
  EXPECT_EQ(sink->AcceptedMediaType(type), A_OK);
  EXPECT_EQ(type, kYCC420SP);
  for (ULONG left = count - 1; left > 0; --left) {
    EXPECT_EQ(sink->Release(), left);
  }
  EXPECT_EQ(g_destroyed, 0);
  EXPECT_EQ(sink->Release(), 0u);
  EXPECT_EQ(g_destroyed, 1);
}

TEST(ObjectModelTest, ReferencePairInDestructorDoesNotDestroyTwice) {
  g_destroyed = 0;
  TestEngine* engine = new TestEngine();
  engine->take_pair_in_destructor = true;
  EXPECT_EQ(engine->Release(), 0u);
  EXPECT_EQ(g_destroyed, 1);
}

TEST(ObjectModelTest, AutoRefAdoptsReleasesFirstAndAddsOnlyWhenAsked) {
  g_destroyed = 0;
  TestEngine* first = new TestEngine();
  TestEngine* second = new TestEngine();
  {
    AutoRef<TestEngine> held(first);  // adopts the creator's reference
    EXPECT_EQ(first->RefCount(), 1u);
    EXPECT_FALSE(held.IsEmpty());
    held = second;  // releases first (destroyed), adopts second without AddRef
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(second->RefCount(), 1u);
    {
      AutoRef<TestEngine> shared(second, true);
      EXPECT_EQ(second->RefCount(), 2u);
      AutoRef<TestEngine> copy(shared);
      EXPECT_EQ(second->RefCount(), 3u);
    }
    EXPECT_EQ(second->RefCount(), 1u);
  }
  EXPECT_EQ(g_destroyed, 2);
  AutoRef<TestEngine> empty;
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(ObjectModelTest, EightThreadsAddingAndReleasingDestroyTheObjectOnce) {
  g_destroyed = 0;
  TestEngine* engine = new TestEngine();
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  for (int i = 0; i < kThreads; ++i) {
    engine->AddRef();
  }
  engine->Release();  // the creator's reference: the threads hold the rest
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([engine] {
      IPlugin* plugin = engine;
      for (int r = 0; r < kRounds; ++r) {
        plugin->AddRef();
        plugin->Release();
      }
      plugin->Release();
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(g_destroyed, 1);
}

TEST(ObjectModelTest, FactoryEntryCreatesFactoryAndModules) {
  g_destroyed = 0;
  EXPECT_EQ(CreateFactoryOf<TestFactory>(nullptr), F_INVALID_ARGS);
  IFactory* factory = nullptr;
  EXPECT_EQ(CreateFactoryOf<ThrowingFactory>(&factory), F_MEMORY);
  EXPECT_EQ(factory, nullptr);

  ASSERT_EQ(CreateFactoryOf<TestFactory>(&factory), A_OK);
  ASSERT_NE(factory, nullptr);
  ManifestArray manifests;
  EXPECT_EQ(factory->SupportedModules(manifests), A_OK);
  ASSERT_EQ(manifests.size(), 1u);

  Interface* object = nullptr;
  EXPECT_EQ(factory->CreateObject(nullptr, ""), F_INVALID_ARGS);
  EXPECT_EQ(factory->CreateObject(&object, "com.vantrel.engine.other"), F_INVALID_ARGS);
  ASSERT_EQ(factory->CreateObject(&object, ""), A_OK);
  void* plugin_pointer = nullptr;
  ASSERT_EQ(object->QueryInterface(IPlugin::Guid(), &plugin_pointer), A_OK);
  auto* plugin = static_cast<IPlugin*>(plugin_pointer);
  EXPECT_EQ(static_cast<void*>(plugin), static_cast<void*>(object));  // first row
  std::string id;
  EXPECT_EQ(plugin->GetId(id), A_OK);
  EXPECT_EQ(id, "com.vantrel.engine.test");
  EXPECT_EQ(plugin->Release(), 1u);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_EQ(factory->Release(), 0u);  // the caller held the only reference
}

}  // namespace
}  // namespace analytics
