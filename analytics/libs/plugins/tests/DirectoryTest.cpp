#include "analytics/Directory.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestFiles.h"
#include "analytics/SharedLibrary.h"

namespace analytics {
namespace {

using testing::TempDir;
using testing::WriteFile;

// The order the directory stream lists names in.
std::vector<std::string> StreamOrder(const std::string& path) {
  std::vector<std::string> names;
  DIR* stream = opendir(path.c_str());
  while (dirent* entry = readdir(stream)) names.push_back(entry->d_name);
  closedir(stream);
  return names;
}

TEST(DirectoryTest, ListsRealSubdirectoriesAndFindsTheLibrary) {
  TempDir dir;
  mkdir(dir.File("one").c_str(), 0755);
  mkdir(dir.File("two").c_str(), 0755);
  ASSERT_EQ(symlink(dir.File("one").c_str(), dir.File("link-to-dir").c_str()), 0);
  WriteFile(dir.File("Manifest.xml"), "");
  WriteFile(dir.File("libx.so.1"), "");
  WriteFile(dir.File("liba.so.so"), "");
  mkdir(dir.File("libdir.so").c_str(), 0755);
  Directory folder(dir.path());
  std::list<std::string> subdirectories = folder.SubDirectories();
  subdirectories.sort();
  EXPECT_EQ(subdirectories, (std::list<std::string>{"libdir.so", "one", "two"}));
  EXPECT_TRUE(folder.HasFile("Manifest.xml"));
  EXPECT_TRUE(folder.HasFile("one"));
  EXPECT_FALSE(folder.HasFile("manifest.xml"));
  EXPECT_EQ(folder.GetSharedLibrary(), "");  // versioned, doubled and a folder only

  WriteFile(dir.File("libfirst.so"), "");
  ASSERT_EQ(symlink("libfirst.so", dir.File("libsecond.so").c_str()), 0);
  std::string expected;
  for (const std::string& name : StreamOrder(dir.path())) {
    if (name == "libfirst.so" || name == "libsecond.so") {
      expected = name;
      break;
    }
  }
  EXPECT_EQ(folder.GetSharedLibrary(), expected);
  EXPECT_TRUE(Directory(dir.File("missing")).SubDirectories().empty());
}

TEST(SharedLibraryTest, NamesAndLoading) {
  const struct {
    const char* name;
    bool library;
  } kCases[] = {{"libx.so", true},     {"libx.so.1", false}, {"a.so.so", false},
                {"libx", false},       {".so", true},        {"x.sox", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SharedLibrary::IsSharedLibrary(c.name), c.library);
  }
  EXPECT_EQ(SharedLibrary::GetFileName("libx"), "libx.so");

  SharedLibrary library;
  EXPECT_EQ(library.Close(), 0);
  EXPECT_EQ(library.Open("/nonexistent/libnothing.so", 1), 1);
  EXPECT_NE(library.Error(), "");
  EXPECT_FALSE(library.Open());
  ASSERT_EQ(library.Open(std::string(TEST_REPOSITORY) + "counting/libscena-test-counting.so", 1), 0);
  EXPECT_TRUE(library.Open());
  EXPECT_NE(library.GetSymbol("CreateFactory"), nullptr);
  // Only the entry point is exported.
  EXPECT_EQ(library.GetSymbol("scena_test_plugin_helper"), nullptr);
  EXPECT_DEATH(library.Open("/other.so", 1), "");
  EXPECT_EQ(library.Close(), 0);
  EXPECT_FALSE(library.Open());
}

}  // namespace
}  // namespace analytics
