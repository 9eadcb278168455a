#include "tavik/core/IniFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <sstream>
#include <vector>

#include "TestSupport.h"
#include "tavik/core/StringUtil.h"
#include "tavik/osa/Exception.h"

namespace tavik::core {
namespace {

using Group = IniFile::Group;

using testing::ExceptionText;

// A per-test directory, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "inifile-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // How many files the directory holds.
  long EntryCount() const {
    return std::distance(std::filesystem::directory_iterator(path_),
                         std::filesystem::directory_iterator());
  }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path) {
  return StringUtil::ReadTextFile(path);
}

TEST(IniFileTest, LoadClassifiesLinesByTheirFirstCharacter) {
  IniFile ini;
  ini.LoadFromString(
      "before = global\n"
      "# comment = no\n"
      "; comment = no\n"
      "[G]\n"
      "a = 1\n"
      "b=x=y\n"
      "c = v ; not a comment # either\n"
      " indented = no\n"
      "\tindented = no\n"
      "noequals\n"
      "-dash = no\n"
      "_under = no\n"
      "\"quoted\" = no\n"
      "= no\n"
      "\xc3\xa4 = no\n"
      "/path/key = slash\n"
      "\\back = backslash\n"
      ".dot = dot\n"
      "9digit = digit\n"
      "a = 2\n"
      "[Trailing] text after\n"
      "t = 1\n"
      "[ spaced name ]\n"
      "s = 1\n"
      "[no closing\n"
      "still = Trailing\n"
      "[]\n"
      "e = empty name\n"
      "[Empty]\n");
  EXPECT_EQ(ini.GetValue(IniFile::kGlobal, "before"), "global");
  EXPECT_EQ(ini["G"], (Group{{"a", "2"},
                             {"b", "x=y"},
                             {"c", "v ; not a comment # either"},
                             {"/path/key", "slash"},
                             {"\\back", "backslash"},
                             {".dot", "dot"},
                             {"9digit", "digit"}}));
  EXPECT_EQ(ini["Trailing"], (Group{{"t", "1"}}));
  EXPECT_EQ(ini[" spaced name "], (Group{{"s", "1"}, {"still", "Trailing"}}));
  EXPECT_EQ(ini.GetValue("", "e"), "empty name");
  EXPECT_FALSE(ini.HasGroup("Empty"));
  EXPECT_FALSE(ini.HasGroup("no closing"));
  EXPECT_FALSE(ini.HasGroup("G ]"));
}

TEST(IniFileTest, CarriageReturnsAndMissingLastLineFeedLoadTheSame) {
  IniFile unix_file;
  unix_file.LoadFromString("[g]\na = 1\nb = two words\n");
  IniFile dos_file;
  dos_file.LoadFromString("[g]\r\na = 1\r\nb = two words");
  EXPECT_EQ(dos_file.SaveToString(), unix_file.SaveToString());
  EXPECT_EQ(dos_file.GetValue("g", "b"), "two words");
}

TEST(IniFileTest, ByteOrderMarkHidesTheFirstLine) {
  IniFile ini;
  ini.LoadFromString("\xef\xbb\xbf[g]\nkey = v\n");
  EXPECT_FALSE(ini.HasGroup("g"));
  EXPECT_EQ(ini.GetValue(IniFile::kGlobal, "key"), "v");
}

TEST(IniFileTest, NulInsideAValueEndsIt) {
  IniFile ini;
  ini.LoadFromString(std::string("[g]\nk = ab\0cd\n", 14));
  EXPECT_EQ(ini.GetValue("g", "k"), "ab");
}

TEST(IniFileTest, LoadKeepsExistingValuesAndRepeatedHeadersContinueTheGroup) {
  IniFile ini;
  ini.SetValue("g", "old", "1");
  ini.SetValue("g", "same", "old");
  ini.LoadFromString("[g]\nsame = new\n[h]\nx = 1\n[g]\nmore = 2\n");
  EXPECT_EQ(ini["g"], (Group{{"old", "1"}, {"same", "new"}, {"more", "2"}}));
}

TEST(IniFileTest, SaveWritesGlobalFirstThenGroupsInByteOrder) {
  IniFile ini;
  ini.SetValue("b", "k", "v");
  ini.SetValue("a", "9", "nine");
  ini.SetValue("a", "10", "ten");
  ini.SetValue("B", "k", "v");
  ini.SetValue(IniFile::kGlobal, "g", "1");
  ini["empty"];
  EXPECT_EQ(ini.SaveToString(),
            "g = 1\n"
            "\n"
            "[B]\n"
            "k = v\n"
            "\n"
            "[a]\n"
            "10 = ten\n"
            "9 = nine\n"
            "\n"
            "[b]\n"
            "k = v\n"
            "\n"
            "[empty]\n"
            "\n");

  IniFile reloaded;
  reloaded.LoadFromString(ini.SaveToString());
  ini.RemoveGroup("empty");
  EXPECT_EQ(reloaded.SaveToString(), ini.SaveToString());
}

TEST(IniFileTest, SaveGroupToStreamWritesAHeaderEvenForGlobal) {
  IniFile ini;
  ini.SetValue(IniFile::kGlobal, "k", "v");
  std::ostringstream out;
  ini.SaveGroupToStream(out, IniFile::kGlobal);
  ini.SaveGroupToStream(out, "missing");
  EXPECT_EQ(out.str(), "[__GLOBAL__]\nk = v\n\n");
  IniFile back;
  back.LoadFromString(out.str());
  EXPECT_EQ(back.GetValue(IniFile::kGlobal, "k"), "v");
}

TEST(IniFileTest, SaveAndLoadAFile) {
  TempDir dir;
  const std::string path = dir.File("settings.ini");
  IniFile ini;
  ini.SetValue("Applications/app", "log.level", "7");
  ini.SetValue(IniFile::kGlobal, "version", "3");
  ini.Save(path.c_str());
  EXPECT_EQ(ReadFile(path), ini.SaveToString());
  IniFile loaded(path.c_str());
  EXPECT_EQ(loaded.SaveToString(), ini.SaveToString());

  // Saving again replaces the whole file, also with shorter content.
  IniFile smaller;
  smaller.SetValue("x", "y", "z");
  smaller.Save(path.c_str());
  EXPECT_EQ(ReadFile(path), "[x]\ny = z\n\n");
  // Nothing is left behind beside it.
  EXPECT_EQ(dir.EntryCount(), 1);
}

TEST(IniFileTest, SaveKeepsThePermissionsOfTheReplacedFile) {
  TempDir dir;
  const std::string path = dir.File("perm.ini");
  { std::ofstream(path) << "old\n"; }
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  IniFile ini;
  ini.SetValue("g", "k", "v");
  ini.Save(path.c_str());
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(path), "[g]\nk = v\n\n");
}

TEST(IniFileTest, SaveWritesThroughASymbolicLink) {
  TempDir dir;
  const std::string target = dir.File("real.ini");
  const std::string link = dir.File("link.ini");
  { std::ofstream(target) << "old\n"; }
  std::filesystem::create_symlink(target, link);
  IniFile ini;
  ini.SetValue("g", "k", "v");
  ini.Save(link.c_str());
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(target), "[g]\nk = v\n\n");
}

TEST(IniFileTest, SaveReportsFailureAndLeavesNoFile) {
  TempDir dir;
  const std::string path = dir.File("missing-dir/settings.ini");
  IniFile ini;
  ini.SetValue("g", "k", "v");
  const std::string message = ExceptionText([&] { ini.Save(path.c_str()); });
  EXPECT_EQ(message.rfind("Couldn't open file " + path + " for writing", 0), 0u) << message;
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A write that fails half-way (here: the file size limit) is reported and
// leaves the previous file whole.
TEST(IniFileTest, FailedWriteKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.File("settings.ini");
  const std::string old_text = "[old]\nkey = value\n\n";
  { std::ofstream(path) << old_text; }
  IniFile big;
  for (int i = 0; i < 1000; ++i) {
    big.SetInt("g", "key" + std::to_string(i), i);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &limit);
    const std::string message = ExceptionText([&] { big.Save(path.c_str()); });
    _exit(message.rfind("Couldn't write file " + path + ": ", 0) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(path), old_text);
  EXPECT_EQ(dir.EntryCount(), 1);
}

TEST(IniFileTest, LoadOfAMissingFileThrows) {
  TempDir dir;
  const std::string path = dir.File("none.ini");
  EXPECT_EQ(ExceptionText([&] { IniFile ini(path.c_str()); }),
            "Couldn't open file " + path + " for reading");
}

TEST(IniFileTest, GetValueFamily) {
  IniFile ini;
  ini.SetValue("g", "k", "v");
  ini.SetValue(IniFile::kGlobal, "top", "t");
  EXPECT_TRUE(ini.HasValue("g", "k"));
  EXPECT_FALSE(ini.HasValue("g", "x"));
  EXPECT_FALSE(ini.HasValue("x", "k"));
  EXPECT_TRUE(ini.HasValue("top"));
  EXPECT_FALSE(ini.HasValue("k"));

  EXPECT_EQ(ini.GetValue("g", "k"), "v");
  EXPECT_EQ(ExceptionText([&] { ini.GetValue("x", "k"); }), "no group x exists in IniFile");
  EXPECT_EQ(ExceptionText([&] { ini.GetValue("g", "x"); }), "no value x exists in group g");

  std::string out = "untouched";
  EXPECT_FALSE(ini.TryGetValue(out, "g", "x"));
  EXPECT_FALSE(ini.TryGetValue(out, "x", "k"));
  EXPECT_EQ(out, "untouched");
  EXPECT_TRUE(ini.TryGetValue(out, "g", "k"));
  EXPECT_EQ(out, "v");

  EXPECT_EQ(ini.GetValueOrDefault("g", "x"), "");
  const std::string def = "def";
  EXPECT_EQ(&ini.GetValueOrDefault("x", "k", def), &def);
  EXPECT_EQ(ini.GetValueOrDefault("g", "k", def), "v");

  const IniFile& view = ini;
  EXPECT_EQ(view["g"].size(), 1u);
  EXPECT_EQ(ExceptionText([&] { view["none"]; }), "no group none exists in IniFile");
  EXPECT_FALSE(ini.HasGroup("none"));
}

TEST(IniFileTest, TypedGetters) {
  IniFile ini;
  ini.SetValue("g", "int", " 42 ");
  ini.SetValue("g", "neg", "-7");
  ini.SetValue("g", "letters", "42abc");
  ini.SetValue("g", "hex", "0x10");
  ini.SetValue("g", "big", "2147483648");
  ini.SetValue("g", "dbl", " 2.5e1 ");
  ini.SetValue("g", "TRUE", "TRUE");
  ini.SetValue("g", "one", "1");
  ini.SetValue("g", "yes", "yes");

  EXPECT_EQ(ini.GetInt("g", "int"), 42);
  EXPECT_EQ(ini.GetInt("g", "neg"), -7);
  for (const char* key : {"letters", "hex", "big", "dbl"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(ExceptionText([&] { ini.GetInt("g", key); }),
              std::string("value ") + key + " in group g must be a valid integer");
    EXPECT_EQ(ini.GetIntOrDefault("g", key, 5), 5);
  }
  EXPECT_EQ(ini.GetIntOrDefault("g", "missing", 5), 5);
  EXPECT_EQ(ini.GetIntOrDefault("none", "int", 5), 5);
  EXPECT_EQ(ExceptionText([&] { ini.GetInt("g", "missing"); }),
            "no value missing exists in group g");

  EXPECT_EQ(ini.GetDouble("g", "dbl"), 25.0);
  EXPECT_EQ(ini.GetDouble("g", "int"), 42.0);
  EXPECT_EQ(ExceptionText([&] { ini.GetDouble("g", "letters"); }),
            "value letters in group g must be a valid double");
  EXPECT_EQ(ini.GetDoubleOrDefault("g", "letters", 1.5), 1.5);

  EXPECT_TRUE(ini.GetBool("g", "TRUE"));
  EXPECT_TRUE(ini.GetBool("g", "one"));
  EXPECT_EQ(ExceptionText([&] { ini.GetBool("g", "yes"); }),
            "value yes in group g must be a valid boolean");
  EXPECT_FALSE(ini.GetBoolOrDefault("g", "yes", false));
  EXPECT_TRUE(ini.GetBoolOrDefault("g", "missing", true));
}

TEST(IniFileTest, GroupMapGetters) {
  const Group g{{"i", "3"}, {"d", "0.5"}, {"b", "false"}, {"bad", "x"}};
  EXPECT_TRUE(IniFile::GroupHasValue(g, "i"));
  EXPECT_FALSE(IniFile::GroupHasValue(g, "z"));
  EXPECT_EQ(IniFile::GetValueFromGroup(g, "i"), "3");
  EXPECT_EQ(ExceptionText([&] { IniFile::GetValueFromGroup(g, "z"); }),
            "no value z exists in group");
  std::string out;
  EXPECT_FALSE(IniFile::TryGetValueFromGroup(out, g, "z"));
  EXPECT_TRUE(IniFile::TryGetValueFromGroup(out, g, "d"));
  EXPECT_EQ(out, "0.5");
  EXPECT_EQ(IniFile::GetIntFromGroup(g, "i"), 3);
  EXPECT_EQ(IniFile::GetDoubleFromGroup(g, "d"), 0.5);
  EXPECT_FALSE(IniFile::GetBoolFromGroup(g, "b"));
  EXPECT_EQ(ExceptionText([&] { IniFile::GetIntFromGroup(g, "bad"); }),
            "value bad must be a valid integer");
  EXPECT_EQ(ExceptionText([&] { IniFile::GetDoubleFromGroup(g, "bad"); }),
            "value bad must be a valid double");
  EXPECT_EQ(ExceptionText([&] { IniFile::GetBoolFromGroup(g, "bad"); }),
            "value bad must be a valid boolean");
  EXPECT_EQ(IniFile::GetIntOrDefaultFromGroup(g, "bad", 9), 9);
  EXPECT_EQ(IniFile::GetDoubleOrDefaultFromGroup(g, "z", 9.5), 9.5);
  EXPECT_TRUE(IniFile::GetBoolOrDefaultFromGroup(g, "bad", true));
}

TEST(IniFileTest, SettersWriteTheValuesText) {
  IniFile ini;
  ini.SetInt("g", "i", -12);
  ini.SetBool("g", "t", true);
  ini.SetBool("g", "f", false);
  const struct {
    double value;
    const char* text;
  } kDoubles[] = {
      {0.1, "0.1"}, {1e20, "1e+20"}, {2.5, "2.5"}, {-3.0, "-3"}, {1.0 / 3, "0.3333333333333333"},
  };
  for (const auto& c : kDoubles) {
    SCOPED_TRACE(c.text);
    ini.SetDouble("g", "d", c.value);
    EXPECT_EQ(ini.GetValue("g", "d"), c.text);
  }
  EXPECT_EQ(ini.GetValue("g", "i"), "-12");
  EXPECT_EQ(ini.GetValue("g", "t"), "true");
  EXPECT_EQ(ini.GetValue("g", "f"), "false");

  Group g;
  IniFile::SetIntToGroup(g, "i", 7);
  IniFile::SetDoubleToGroup(g, "d", 0.25);
  IniFile::SetBoolToGroup(g, "b", true);
  EXPECT_EQ(g, (Group{{"i", "7"}, {"d", "0.25"}, {"b", "true"}}));
}

TEST(IniFileTest, GroupIndex) {
  EXPECT_EQ(IniFile::GetGroupIndex("Events/Source#12"), 12);
  EXPECT_EQ(IniFile::GetGroupIndexStr("a#b#c"), "c");
  EXPECT_EQ(ExceptionText([] { IniFile::GetGroupIndex("Events/Source"); }),
            "Group name Events/Source does not contain a '#' character");
  EXPECT_EQ(ExceptionText([] { IniFile::GetGroupIndex("X#a"); }),
            "Group index a is not a valid integer");
}

TEST(IniFileTest, GetSubgroupNames) {
  IniFile ini;
  for (const char* name : {"Events/Handler#2", "Events/Source#1", "Events/Source#1/Timer",
                           "Events/Deep/Only", "Events", "Other/x"}) {
    ini.SetValue(name, "k", "v");
  }
  using Names = std::vector<std::string>;
  Names names;
  ini.GetSubgroupNames("Events/", std::back_inserter(names));
  EXPECT_EQ(names, (Names{"Deep", "Handler#2", "Source#1"}));
  names.clear();
  ini.GetSubgroupNames("Events/", std::back_inserter(names), true);
  EXPECT_EQ(names, (Names{"Events/Deep", "Events/Handler#2", "Events/Source#1"}));
  names.clear();
  ini.GetSubgroupNames("Events/", std::back_inserter(names), false, true);
  EXPECT_EQ(names, (Names{"Handler#2", "Source#1"}));
  std::list<std::string> listed;
  ini.GetSubgroupNames("Nothing/", std::back_inserter(listed));
  EXPECT_TRUE(listed.empty());
}

TEST(IniFileTest, MergingAndComparing) {
  IniFile ini;
  ini.SetValue("g", "keep", "1");
  ini.SetValue("g", "change", "old");

  ini.MergeGroup("g", Group{{"change", "new"}, {"add", "2"}});
  EXPECT_EQ(ini["g"], (Group{{"keep", "1"}, {"change", "new"}, {"add", "2"}}));
  ini.MergeGroup("created", Group{});
  EXPECT_FALSE(ini.HasGroup("created"));

  ini.OverwriteGroup("g", Group{{"only", "x"}});
  EXPECT_EQ(ini["g"], (Group{{"only", "x"}}));

  IniFile other;
  other["empty"];
  other.SetValue("g", "second", "y");
  other.SetValue("h", "k", "v");
  IniFile one_group;
  one_group.MergeSettings(other, "h");
  one_group.MergeSettings(other, "absent");
  EXPECT_EQ(one_group.SaveToString(), "[h]\nk = v\n\n");

  EXPECT_FALSE(ini.ContainsSettings(other));
  ini.MergeSettings(other);
  EXPECT_TRUE(ini.HasGroup("empty"));
  EXPECT_EQ(ini["g"], (Group{{"only", "x"}, {"second", "y"}}));
  EXPECT_TRUE(ini.ContainsSettings(other));
  EXPECT_TRUE(ini.ContainsSettings(IniFile()));

  IniFile differs;
  differs.SetValue("g", "only", "X");
  EXPECT_FALSE(ini.ContainsSettings(differs));
  IniFile missing_empty;
  missing_empty["nowhere"];
  EXPECT_FALSE(ini.ContainsSettings(missing_empty));
}

TEST(IniFileTest, ValueLists) {
  IniFile ini;
  ini.ValueListAppend("list", "a");
  ini.ValueListAppend("list", "b");
  ini.ValueListAppend("list", "c");
  EXPECT_EQ(ini["list"], (Group{{"0", "a"}, {"1", "b"}, {"2", "c"}}));
  EXPECT_TRUE(ini.ValueListContains("list", "b"));
  EXPECT_FALSE(ini.ValueListContains("list", "d"));
  EXPECT_FALSE(ini.ValueListContains("none", "a"));
  EXPECT_FALSE(ini.ValueListAppendUnique("list", "b"));
  EXPECT_EQ(ini["list"].size(), 3u);
  EXPECT_TRUE(ini.ValueListAppendUnique("list", "d"));
  EXPECT_EQ(ini.GetValue("list", "3"), "d");

  // Keys keep sorting in the order of appending past the single digits.
  IniFile many;
  std::vector<std::string> appended;
  for (int i = 0; i < 200; ++i) {
    appended.push_back(std::to_string(i));
    many.ValueListAppend("l", appended.back());
  }
  std::vector<std::string> in_order;
  for (const auto& entry : many["l"]) {
    in_order.push_back(entry.second);
  }
  EXPECT_EQ(in_order, appended);
}

TEST(IniFileTest, NextKeyName) {
  const struct {
    const char* key;
    const char* next;
  } kCases[] = {
      {"0", "1"},        {"9", "A"}, {"Z", "a"}, {"az", "b0"},   {"z", "z00"},   {"zz", "zz00"},
      {"zzz", "zzz000"}, {"", "0"},  {"y", "z"}, {"1zz", "200"}, {"a-", "a-00"}, {"-z", "-z00"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    std::string key = c.key;
    IniFile::GetNextKeyName(key);
    EXPECT_EQ(key, c.next);
  }
}

}  // namespace
}  // namespace tavik::core
