// The "Folder" handler inside scripts/isolate: the real du, a private
// /media/sd, and the card rule against a recording_information target
// registered through the generated target runner with the real broker.

#include "tavik/hadrel/handler/FolderEventHandler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "HadrelTestSupport.h"
#include "PeerProcesses.h"
#include "WaitUntil.h"
#include "tavik/core/Logger.h"
#include "tavik/hadrel/HandlerRegistry.h"
#include "tavik/osa/Exception.h"
#include "vmark/interfaces/recording_information_initiator.h"
#include "vmark/interfaces/recording_information_target.h"

namespace tavik::hadrel::handler {
namespace {

namespace fs = std::filesystem;
using tavik::core::Logger;
using tavik::hadrel::testing::LogRecorder;
using tavik::hadrel::testing::TempDir;

void WriteFile(const std::string& path, std::size_t size, char fill = 'x', long mtime = 0) {
  std::ofstream(path, std::ios::binary) << std::string(size, fill);
  if (mtime != 0) {
    utimbuf times{mtime, mtime};
    ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> Names(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

bool Isolated() {
  const char* isolated = std::getenv("TAVIK_ISOLATED");
  return isolated != nullptr && std::string(isolated) == "1";
}

class FolderEventHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Isolated()) {
      GTEST_SKIP() << "needs scripts/isolate (a private /media/sd)";
    }
    picture_ = source_dir_ / "img.jpg";
    WriteFile(picture_, 4096, 'p');
  }

  // A configured handler copying the picture as "name" into destination.
  std::unique_ptr<FolderEventHandler> Handler(const std::string& destination,
                                              const std::string& limit,
                                              const std::string& name = "pic.jpg") {
    auto handler = std::make_unique<FolderEventHandler>([this] { return picture_; });
    handler->Configure({{"DestinationPath", destination},
                        {"DestName", name},
                        {"LimitSize", limit},
                        {"Attachment", "true"}});
    return handler;
  }

  void Act(FolderEventHandler& handler) {
    Event event({});
    handler.PerformAction(event);
  }

  LogRecorder log_;
  TempDir source_dir_;
  std::string picture_;
};

TEST(FolderEventHandlerTextTest, LimitTexts) {
  const struct {
    const char* text;
    std::uint64_t bytes;
  } kCases[] = {
      {"2048", 2048},
      {"10M", 10485760},
      {"1G", 1073741824},
      {"3k", 3072},
      {"2T", 2ull << 40},
      {" 0x10 ", 16},
      {"0", 0},
      {"05M", 0},
      {"-5M", 0},
      {"10MB", 0},
      {"1.5G", 0},
      {"M", 0},
      {"", 0},
      {"12", 12},
      {"7x", 0},
      {"5g", 5ull << 30},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FolderEventHandler::LimitBytes(c.text), c.bytes);
  }
  EXPECT_EQ(FolderEventHandler::ParseLimitSize("2048"), 0u);
  EXPECT_EQ(FolderEventHandler::ParseLimitSize("2m"), 2u << 20);
}

TEST(FolderEventHandlerTextTest, ShortNames) {
  const struct {
    const char* path;
    const char* shorter;
  } kCases[] = {
      {"/media/sd/snapshot_2024-01-01.jpg", "/media/sd/snapshot.jpg"},
      {"/media/sd/abc.jpeg", "/media/sd/abc.jpeg"},
      {"/d/12345678.jpg", "/d/12345678.jpg"},
      {"/d/verylongname", "/d/verylong"},
      {"/d/a:b:c.j:g", "/d/a_b_c.j_g"},
      {"/d:x/x.tar.gz", "/d_x/x.tar.gz"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FolderEventHandler::ShortenFileName(c.path), c.shorter);
  }
}

TEST(FolderEventHandlerTextTest, ConfigurationNeedsThePictureAndItsPath) {
  auto configure = [](FolderEventHandler::SnapshotPathSource source,
                      const ConfigGroup& group) -> std::string {
    FolderEventHandler handler(std::move(source));
    try {
      handler.Configure(group);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "configured";
  };
  auto path = [] { return std::string("/tmp/snapshot/img.jpg"); };
  EXPECT_NE(configure(path, {{"DestinationPath", "/media/sd"}}), "configured");
  EXPECT_EQ(configure(path, {{"Attachment", "false"}}),
            "FolderEventHandler: No file attachment wanted, what's the point then?");
  EXPECT_EQ(configure([]() -> std::string { throw tavik::osa::Exception("no settings server"); },
                      {{"Attachment", "true"}}),
            "no settings server");
  EXPECT_EQ(configure([] { return std::string(); }, {{"Attachment", "true"}}),
            "FolderEventHandler: the path of the source file was not found");
  EXPECT_EQ(configure(path, {{"Attachment", "true"}}), "configured");

  FolderEventHandler handler(path);
  handler.Configure({{"Attachment", "true"}, {"DestinationPath", "/media/sd/"}});
  EXPECT_EQ(handler.destination_path(), "/media/sd/");
  EXPECT_EQ(handler.source_file(), "/tmp/snapshot/img.jpg");
  EXPECT_NE(dynamic_cast<FolderEventHandler*>(
                HandlerRegistry::Instance().CreateHandlerByName("Folder", nullptr).get()),
            nullptr);
}

TEST_F(FolderEventHandlerTest, OldestFilesGoOneByOneUntilThePictureFits) {
  TempDir destination;
  // Oldest first; the names a shell pipeline would split or mangle.
  const std::string kNames[] = {"two words 'quoted\".jpg", "line\nfeed.jpg", "c.jpg", "d.jpg"};
  long mtime = 1000000;
  for (const auto& name : kNames) {
    WriteFile(destination / name, 8192, 'o', mtime += 10);
  }
  fs::create_directory(destination / "sub");
  WriteFile(destination / "sub/old.jpg", 8192, 's', 10);
  const std::uint64_t before = *FolderEventHandler::GetDirectorySize(destination.path());
  // Room for the picture once exactly two files are gone.
  const std::uint64_t limit = before - 2 * 8192 + 4096;
  auto handler = Handler(destination.path(), std::to_string(limit));
  Act(*handler);
  EXPECT_EQ(Names(destination.path()), (std::set<std::string>{"c.jpg", "d.jpg", "sub", "pic.jpg"}));
  EXPECT_TRUE(fs::exists(destination / "sub/old.jpg"));
  EXPECT_EQ(ReadFile(destination / "pic.jpg"), std::string(4096, 'p'));
  EXPECT_EQ(log_.At(Logger::kDebug).back(), "Copy succeeded");
}

TEST_F(FolderEventHandlerTest, NothingIsDeletedWhenDeletingCannotMakeRoom) {
  TempDir destination;
  WriteFile(destination / "a.jpg", 8192, 'o', 1000);
  fs::create_directory(destination / "sub");
  WriteFile(destination / "sub/big.jpg", 65536, 's', 10);
  const std::uint64_t before = *FolderEventHandler::GetDirectorySize(destination.path());
  const std::string kLimits[] = {
      "2K",                                  // the picture alone is larger
      std::to_string(before - 8192 + 2048),  // the sub-directory leaves no room
  };
  for (const auto& limit : kLimits) {
    SCOPED_TRACE(limit);
    log_.Clear();
    auto handler = Handler(destination.path(), limit);
    Act(*handler);
    EXPECT_EQ(Names(destination.path()), (std::set<std::string>{"a.jpg", "sub"}));
    EXPECT_TRUE(log_.Contains("does not fit under the size limit"));
    EXPECT_FALSE(log_.Contains("Writing file"));
  }
}

TEST_F(FolderEventHandlerTest, AnEmptyDirectoryIsASizeAndZeroLimitIsNoLimit) {
  TempDir destination;
  ASSERT_EQ(FolderEventHandler::GetDirectorySize(destination.path()).value_or(1), 0u);
  EXPECT_FALSE(FolderEventHandler::GetDirectorySize(destination / "missing").has_value());
  auto handler = Handler(destination.path(), "1M");
  Act(*handler);
  EXPECT_TRUE(fs::exists(destination / "pic.jpg"));

  TempDir other;
  WriteFile(other / "keep.jpg", 65536);
  auto unlimited = Handler(other.path(), "05M");
  Act(*unlimited);
  EXPECT_TRUE(log_.Contains("Zero limit size, so limit size functionality skipped"));
  EXPECT_EQ(Names(other.path()), (std::set<std::string>{"keep.jpg", "pic.jpg"}));
}

TEST_F(FolderEventHandlerTest, CopiesOverAnExistingTargetOrUnderTheShortName) {
  TempDir destination;
  WriteFile(destination / "pic.jpg", 100, 'z');
  auto handler = Handler(destination.path(), "");
  Act(*handler);
  EXPECT_EQ(ReadFile(destination / "pic.jpg"), std::string(4096, 'p'));

  // A directory in the way of the full name.
  fs::create_directory(destination / "snapshot_with:long_name.jpg");
  auto blocked = Handler(destination.path(), "", "snapshot_with:long_name.jpg");
  Act(*blocked);
  EXPECT_EQ(ReadFile(destination / "snapshot.jpg"), std::string(4096, 'p'));
  EXPECT_TRUE(log_.Contains("Copy failed, trying shorter filename"));
  EXPECT_EQ(log_.At(Logger::kDebug).back(), "Copy succeeded");

  // Nothing to copy: the second try fails as well.
  fs::remove(picture_);
  Act(*handler);
  EXPECT_EQ(log_.At(Logger::kDebug).back(), "Copy really failed now");
}

// The recording summary the test target answers.
struct Summary {
  std::atomic<unsigned int> earliest_seconds{0};
  std::atomic<int> asked{0};
};

vmark_core_status AnswerSummary(unsigned int* earliest_seconds, unsigned int* earliest_microseconds,
                                unsigned int* latest_seconds, unsigned int* latest_microseconds,
                                void* context) {
  auto* summary = static_cast<Summary*>(context);
  ++summary->asked;
  *earliest_seconds = summary->earliest_seconds;
  *earliest_microseconds = 0;
  *latest_seconds = 0;
  *latest_microseconds = 0;
  return VMARK_CORE_STATUS_NO_ERROR;
}

class FolderCardTest : public FolderEventHandlerTest {
 protected:
  static void SetUpTestSuite() {
    if (Isolated()) {
      broker_ = new vmark::test::BrokerProcess;
      broker_ready_ = broker_->Start(VMARK_BROKER_PROGRAM);
    }
  }
  static void TearDownTestSuite() {
    delete broker_;
    broker_ = nullptr;
  }
  void SetUp() override {
    FolderEventHandlerTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    ASSERT_TRUE(broker_ready_);
    for (const auto& entry : fs::directory_iterator(FolderEventHandler::kCardPath)) {
      fs::remove_all(entry.path());
    }
  }
  void TearDown() override {
    if (target_ != nullptr) {
      vmark_api_recording_information_unregister_target(target_);
    }
  }
  void RegisterTarget() {
    static const vmark_api_recording_information_target_methods kMethods = {
        &AnswerSummary, nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(
        vmark_api_recording_information_register_callback_target(
            FolderEventHandler::kRecordingTarget, nullptr, &target_, &kMethods, &summary_, nullptr),
        VMARK_CORE_STATUS_NO_ERROR);
    // Until the broker routes to it.
    void* initiator = nullptr;
    ASSERT_EQ(vmark_api_recording_information_initiator_init(nullptr, &initiator, 0, nullptr),
              VMARK_CORE_STATUS_NO_ERROR);
    const bool routed = vmark::test::WaitUntil([&] {
      unsigned int a, b, c, d;
      return vmark_api_recording_information_get_recording_summary_send(
                 initiator, FolderEventHandler::kRecordingTarget, &a, &b, &c, &d) ==
             VMARK_CORE_STATUS_NO_ERROR;
    });
    vmark_api_recording_information_initiator_deinit(initiator);
    ASSERT_TRUE(routed);
    summary_.asked = 0;
  }

  Summary summary_;
  void* target_ = nullptr;
  static inline vmark::test::BrokerProcess* broker_ = nullptr;
  static inline bool broker_ready_ = false;
};

TEST_F(FolderCardTest, LocalRecordingsKeepPicturesOffTheCard) {
  RegisterTarget();
  auto handler = Handler("/media/sd/", "");
  Act(*handler);
  EXPECT_EQ(summary_.asked, 1);
  EXPECT_TRUE(fs::exists("/media/sd/pic.jpg"));

  fs::remove("/media/sd/pic.jpg");
  summary_.earliest_seconds = 1700000000;
  Act(*handler);
  EXPECT_EQ(summary_.asked, 2);
  EXPECT_FALSE(fs::exists("/media/sd/pic.jpg"));
  EXPECT_EQ(log_.At(Logger::kError).back(),
            "Local recording disables saving snapshots to the SD card.");

  // Folders on the card are not examined.
  fs::create_directory("/media/sd/pictures");
  auto pictures = Handler("/media/sd/pictures", "");
  Act(*pictures);
  EXPECT_EQ(summary_.asked, 2);
  EXPECT_TRUE(fs::exists("/media/sd/pictures/pic.jpg"));
}

TEST_F(FolderCardTest, WithoutTheTargetTheCopyGoesAhead) {
  auto handler = Handler("/media/sd", "");
  Act(*handler);
  EXPECT_TRUE(fs::exists("/media/sd/pic.jpg"));
}

}  // namespace
}  // namespace tavik::hadrel::handler
