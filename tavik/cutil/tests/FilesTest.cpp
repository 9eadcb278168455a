#include "tavik/cutil/files.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "TempDir.h"

namespace {

using tavik::cutil::testing::TempDir;

void Touch(const std::string& path) {
  std::ofstream(path) << "x";
}

// Takes the array returned by walk_dir, frees it and returns its names sorted.
std::vector<std::string> Take(char** names) {
  std::vector<std::string> out;
  if (names != nullptr) {
    for (char** p = names; *p != nullptr; ++p) {
      out.emplace_back(*p);
      std::free(*p);
    }
    std::free(names);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(FilesTest, PathTestsUseStatBits) {
  TempDir dir;
  Touch(dir / "f");
  ASSERT_EQ(symlink("missing", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(symlink("f", (dir / "link").c_str()), 0);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock = dir / "s";
  ASSERT_LT(sock.size(), sizeof addr.sun_path);
  std::copy(sock.begin(), sock.end(), addr.sun_path);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);

  const struct {
    std::string path;
    int exists, is_dir, is_file;
  } kCases[] = {
      {dir.path(), 1, 1, 0},
      {dir / "f", 1, 0, 1},
      {dir / "link", 1, 0, 1},
      {dir / "dangling", 0, 0, 0},
      {dir / "none", 0, 0, 0},
      // A socket's mode 0xC000 has both single bits set.
      {sock, 1, 1, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(exists(c.path.c_str()), c.exists);
    EXPECT_EQ(is_dir(c.path.c_str()), c.is_dir);
    EXPECT_EQ(is_file(c.path.c_str()), c.is_file);
  }
}

TEST(FilesTest, MkdirpCreatesMissingParents) {
  TempDir dir;
  mode_t old_mask = umask(022);
  std::string deep = dir / "a/b/c";
  EXPECT_EQ(mkdirp(deep.c_str()), 0);
  umask(old_mask);
  for (const std::string& p : {dir / "a", dir / "a/b", deep}) {
    SCOPED_TRACE(p);
    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  EXPECT_EQ(mkdirp(deep.c_str()), 0);
  EXPECT_EQ(mkdirp((deep + "/").c_str()), 0);

  Touch(dir / "file");
  EXPECT_EQ(mkdirp((dir / "file").c_str()), -1);
  errno = 0;
  EXPECT_EQ(mkdirp((dir / "file/sub").c_str()), -1);
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_FALSE(exists((dir / "file/sub").c_str()));
}

TEST(FilesTest, MkdirpWithRelativePath) {
  TempDir dir;
  char old_cwd[4096];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  int rc = mkdirp("x/y/z");
  ASSERT_EQ(chdir(old_cwd), 0);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(is_dir((dir / "x/y/z").c_str()), 1);
}

TEST(FilesTest, MkdirpFailsWhereParentCannotBeWritten) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "permissions do not bind root";
  }
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "ro").c_str(), 0500), 0);
  errno = 0;
  EXPECT_EQ(mkdirp((dir / "ro/a/b").c_str()), -1);
  EXPECT_EQ(errno, EACCES);
}

// The same without relying on permissions, which do not bind root (as in CI):
// a name longer than the file system allows fails its mkdir.
TEST(FilesTest, MkdirpKeepsParentsMadeBeforeAFailure) {
  TempDir dir;
  const std::string too_long(300, 'n');
  errno = 0;
  EXPECT_EQ(mkdirp((dir / "a/b/" + too_long + "/c").c_str()), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(is_dir((dir / "a/b").c_str()), 1);
}

TEST(FilesTest, WalkDirSelectsEntriesByFlags) {
  TempDir dir;
  const std::string d = dir / "D";
  ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
  Touch(d + "/x.log");
  Touch(d + "/x.txt");
  Touch(d + "/.hidden.log");
  ASSERT_EQ(mkdir((d + "/sub").c_str(), 0700), 0);
  Touch(d + "/sub/y.log");
  ASSERT_EQ(mkdir((d + "/dir.log").c_str(), 0700), 0);
  ASSERT_EQ(symlink("x.log", (d + "/link.log").c_str()), 0);

  const struct {
    int flags;
    std::vector<std::string> names;
  } kCases[] = {
      {0, {d + "/x.log"}},
      {1, {d + "/sub/y.log", d + "/x.log"}},
      {2, {d + "/link.log", d + "/x.log"}},
      {5, {d + "/.hidden.log", d + "/sub/y.log", d + "/x.log"}},
      {8, {d + "/dir.log", d + "/x.log"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.flags);
    char** out = reinterpret_cast<char**>(1);
    EXPECT_EQ(walk_dir(d.c_str(), "\\.log$", c.flags, &out), 0);
    EXPECT_EQ(Take(out), c.names);
  }

  char** none = reinterpret_cast<char**>(1);
  EXPECT_EQ(walk_dir(d.c_str(), "\\.nothing$", 0, &none), 0);
  EXPECT_EQ(none, nullptr);
}

TEST(FilesTest, WalkDirReportsFailures) {
  TempDir dir;
  char** out = reinterpret_cast<char**>(1);
  EXPECT_EQ(walk_dir(dir.path().c_str(), "(", 0, &out), 1);
  EXPECT_EQ(out, reinterpret_cast<char**>(1));

  EXPECT_EQ(walk_dir((dir / "missing").c_str(), ".", 0, &out), 3);
  EXPECT_EQ(out, nullptr);

  std::string long_path(4095, 'a');
  out = reinterpret_cast<char**>(1);
  EXPECT_EQ(walk_dir(long_path.c_str(), ".", 0, &out), 2);
  EXPECT_EQ(out, nullptr);
}

TEST(FilesTest, NameListKeepsNullAfterLastName) {
  name_list_t list{};
  for (int i = 1; i <= 40; ++i) {
    ASSERT_EQ(add_to_names(&list, std::to_string(i).c_str()), 0);
    ASSERT_EQ(list.count, i);
    ASSERT_LT(static_cast<uint32_t>(list.count), list.capacity);
    EXPECT_EQ(list.names[list.count], nullptr);
    EXPECT_STREQ(list.names[i - 1], std::to_string(i).c_str());
    if (i == 15) {
      EXPECT_EQ(list.capacity, 16u);
    }
    if (i == 16) {
      EXPECT_EQ(list.capacity, 32u);
    }
  }
  EXPECT_EQ(Take(list.names).size(), 40u);
}

}  // namespace
