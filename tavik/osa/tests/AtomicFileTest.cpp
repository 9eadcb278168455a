#include "tavik/osa/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tavik::osa {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("atomic-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
};

TEST_F(AtomicFileTest, ReplacesContentsKeepingModeAndLeavesNoTemporary) {
  const fs::path file = dir_ / "settings.ini";
  std::ofstream(file) << "old";
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  ASSERT_TRUE(AtomicFile::Replace(file, "new contents").ok());
  EXPECT_EQ(Read(file), "new contents");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(AtomicFileTest, GivesANewFileItsModeWhateverTheUmask) {
  const mode_t old_umask = ::umask(0);
  const fs::path fresh = dir_ / "fresh";
  const fs::path kept = dir_ / "kept";
  std::ofstream(kept) << "old";
  const bool kept_mode = ::chmod(kept.c_str(), 0600) == 0;
  const bool fresh_ok = AtomicFile::Replace(fresh, "a", std::string(), 0644).ok();
  const bool kept_ok = AtomicFile::Replace(kept, "b", std::string(), 0644).ok();
  const bool plain_ok = AtomicFile::Replace(dir_ / "plain", "c").ok();
  ::umask(old_umask);
  ASSERT_TRUE(kept_mode && fresh_ok && kept_ok && plain_ok);
  const struct {
    fs::path file;
    mode_t mode;
  } kCases[] = {{fresh, 0644}, {kept, 0600}, {dir_ / "plain", 0666}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    struct stat st {};
    ASSERT_EQ(::stat(c.file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
  }
}

TEST_F(AtomicFileTest, WritesThroughALinkAndUsesAGivenWorkFile) {
  const fs::path target = dir_ / "real.conf";
  const fs::path link = dir_ / "link.conf";
  std::ofstream(target) << "a";
  fs::create_symlink(target, link);
  ASSERT_TRUE(AtomicFile::Replace(link, "b", (dir_ / "work.conf").string()).ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Read(target), "b");
  EXPECT_FALSE(fs::exists(dir_ / "work.conf"));
}

TEST_F(AtomicFileTest, FailureLeavesTheOldFile) {
  const fs::path file = dir_ / "keep.ini";
  std::ofstream(file) << "old";
  // The rename fails: the target is a non-empty directory beside a file.
  const fs::path blocked = dir_ / "blocked";
  fs::create_directories(blocked / "inner");
  const AtomicFile::Result r = AtomicFile::Replace(blocked, "x");
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(r.opened);
  EXPECT_EQ(Read(file), "old");
  const AtomicFile::Result missing = AtomicFile::Replace((dir_ / "no/such/dir/f").string(), "x");
  EXPECT_FALSE(missing.opened);
  EXPECT_EQ(missing.error, ENOENT);
  // A work file path that is a link is refused rather than followed.
  fs::create_symlink(file, dir_ / "evil");
  EXPECT_FALSE(AtomicFile::Replace(file, "x", (dir_ / "evil").string()).ok());
  EXPECT_EQ(Read(file), "old");
}

}  // namespace
}  // namespace tavik::osa
