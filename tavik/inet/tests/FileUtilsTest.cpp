#include "tavik/osa/FileUtils.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tavik/osa/PathUtils.h"

namespace tavik::osa {
namespace {

class FileUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (std::filesystem::temp_directory_path() /
            ("fileutils-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string();
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& content) const {
    std::ofstream(Path(name), std::ios::binary) << content;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string dir_;
};

TEST_F(FileUtilsTest, ListsEntriesAndDirectories) {
  Write("file", "x");
  Write(".hidden", "y");
  std::filesystem::create_directory(Path("sub"));
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, Path("sock").c_str(), sizeof(addr.sun_path) - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);

  std::vector<std::string> files;
  FileUtils::ListFiles(dir_, files);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files,
            (std::vector<std::string>{Path(".hidden"), Path("file"), Path("sock"), Path("sub")}));
  std::vector<std::string> dirs = {"kept"};
  FileUtils::ListDirs(dir_, dirs);
  EXPECT_EQ(dirs, (std::vector<std::string>{"kept", Path("sub")}));
  FileUtils::ListFiles(Path("missing"), files);
  EXPECT_EQ(files.size(), 4u);
  EXPECT_TRUE(FileUtils::FileExists(Path("sock")));
  EXPECT_FALSE(FileUtils::FileExists(Path("missing")));
  close(fd);
}

TEST_F(FileUtilsTest, CopiesExactlyAndRespectsOverwrite) {
  const std::string content(3000, 'c');
  Write("source", content);
  Write("target", std::string(5000, 't'));
  EXPECT_FALSE(FileUtils::CopyFile(Path("source"), Path("target"), false));
  EXPECT_EQ(Read("target").size(), 5000u);
  EXPECT_TRUE(FileUtils::CopyFile(Path("source"), Path("target"), true));
  EXPECT_EQ(Read("target"), content);
  EXPECT_TRUE(FileUtils::CopyFile(Path("source"), Path("new"), false));
  EXPECT_EQ(std::filesystem::status(Path("new")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0644) & ~std::filesystem::perms(0));
  EXPECT_FALSE(FileUtils::CopyFile(Path("missing"), Path("other"), true));
  EXPECT_FALSE(FileUtils::FileExists(Path("other")));
  EXPECT_FALSE(FileUtils::CopyFile(Path("source"), Path("no/dir/target"), true));
  // A failing read (a directory) leaves no partial target.
  EXPECT_FALSE(FileUtils::CopyFile(dir_, Path("from-dir"), true));
  EXPECT_FALSE(FileUtils::FileExists(Path("from-dir")));
}

TEST_F(FileUtilsTest, FailedOrSelfCopyLosesNothing) {
  Write("source", "source bytes");
  Write("target", "old target");
  ASSERT_EQ(chmod(Path("target").c_str(), 0600), 0);
  // The read fails (a directory): the old target stays whole.
  EXPECT_FALSE(FileUtils::CopyFile(dir_, Path("target"), true));
  EXPECT_EQ(Read("target"), "old target");
  // A file copied onto itself keeps its contents.
  EXPECT_TRUE(FileUtils::CopyFile(Path("source"), Path("source"), true));
  EXPECT_EQ(Read("source"), "source bytes");
  // An overwritten target keeps its mode; nothing is left beside it.
  EXPECT_TRUE(FileUtils::CopyFile(Path("source"), Path("target"), true));
  EXPECT_EQ(Read("target"), "source bytes");
  EXPECT_EQ(std::filesystem::status(Path("target")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0600));
  std::vector<std::string> files;
  FileUtils::ListFiles(dir_, files);
  EXPECT_EQ(files.size(), 2u);
}

TEST_F(FileUtilsTest, GetContentsDropsAnUnfinishedLastLine) {
  Write("lines", "one\ntwo\r\n\nlast");
  std::vector<std::string> lines;
  EXPECT_TRUE(FileUtils::GetContents(Path("lines"), lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two\r", ""}));
  EXPECT_FALSE(FileUtils::GetContents(Path("missing"), lines));
}

TEST(PathUtilsTest, JoinsAndSplitsPaths) {
  const struct {
    const char* path;
    const char* part;
    const char* joined;
  } kJoins[] = {
      {"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"", "b", "b"}, {"a", "/b", "a//b"}, {"a", "", "a"}};
  for (const auto& c : kJoins) {
    SCOPED_TRACE(std::string(c.path) + "+" + c.part);
    std::string path = c.path;
    PathUtils::PathConcat(path, c.part);
    EXPECT_EQ(path, c.joined);
  }
  const struct {
    const char* path;
    const char* dir;
    const char* base;
    const char* stem;
    const char* ext;
  } kSplits[] = {
      {"/x/archive.tar.gz", "/x", "archive.tar.gz", "archive.tar", "gz"},
      {"/x/README", "/x", "README", "README", ""},
      {"a/b", "a", "b", "b", ""},
      {"a", ".", "a", "a", ""},
      {"/a", "/", "a", "a", ""},
      {"/a/b/", "/a", "b", "b", ""},
  };
  for (const auto& c : kSplits) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(PathUtils::Dirname(c.path), c.dir);
    EXPECT_EQ(PathUtils::Basename(c.path), c.base);
    EXPECT_EQ(PathUtils::BasenameWithoutExtension(c.path), c.stem);
    EXPECT_EQ(PathUtils::FileExt(c.path), c.ext);
  }
  std::string windows = "C:\\dir\\file";
  PathUtils::PathToNative(windows);
  EXPECT_EQ(windows, "C:/dir/file");
}

TEST(PathUtilsTest, RealPathRemovesDotsCompletely) {
  const struct {
    std::string path;
    const char* real;
  } kCases[] = {
      {"/a//b/./c/", "/a/b/c"},
      {"/", "/"},
      {"//", "/"},
      {"/a/./././b", "/a/b"},
      {"/a/b/../c", "/a/c"},
      {"/base/../../etc/passwd", "/etc/passwd"},
      {"/base/x/..", "/base"},
      {"/base/..", "/"},
      {"/base/x/../x/", "/base/x"},
      {"/a/b/.", "/a/b"},
      {"/a/..b/c", "/a/..b/c"},
      {"a/../../b", "../b"},
      {"./a", "a"},
      {"..", ".."},
      {"", ""},
      {std::string(4097, 'a'), ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path.substr(0, 40));
    EXPECT_EQ(PathUtils::RealPath(c.path), c.real);
  }
}

TEST(PathUtilsTest, FormatFileNameExpandsLocalTimeIntoOneName) {
  const std::time_t now = std::time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  const std::string result = PathUtils::FormatFileName("%Y/%m");
  char expected[16];
  std::strftime(expected, sizeof(expected), "%Y_%m", &local);
  EXPECT_EQ(result, expected);  // a month boundary in between is not worth a retry
  EXPECT_EQ(PathUtils::FormatFileName(std::string(256, 'x')), "");
  EXPECT_EQ(PathUtils::FormatFileName(std::string(255, 'x')), std::string(255, 'x'));
  EXPECT_EQ(PathUtils::FormatFileName(std::string(200, 'x') + "%A%A%A%A%A%A%A%A%A%A"), "");
}

}  // namespace
}  // namespace tavik::osa
