// Runs inside scripts/isolate: /etc/settings is a private tmpfs.
#include "vmark/core/Settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kDir = "/etc/settings";

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* isolated = std::getenv("TAVIK_ISOLATED");
    if (isolated == nullptr || std::string(isolated) != "1") {
      GTEST_SKIP() << "needs scripts/isolate (it writes /etc/settings)";
    }
    for (const auto& entry : fs::directory_iterator(kDir))
      fs::remove_all(entry.path());
  }
  void TearDown() override {
    vmark_core_settings_deinit();
    vmark_core_configuration_deinit();
  }

  static void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(kDir / name) << text;
  }
  static std::string ReadFile(const std::string& name) {
    std::ifstream in(kDir / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static ino_t Inode(const std::string& name) {
    struct stat st {};
    return ::stat((kDir / name).c_str(), &st) == 0 ? st.st_ino : 0;
  }
  static std::string GetString(const char* key) {
    char* value = nullptr;
    if (vmark_core_settings_get_string_value(key, &value) != VMARK_CORE_STATUS_NO_ERROR) {
      return "<none>";
    }
    std::string text = value;
    std::free(value);
    return text;
  }
};

TEST_F(SettingsTest, LoadsOnlyValidLinesAndSavesThemCanonically) {
  WriteFile("app",
            "count = I 42abc\n"
            "flag = Byes\n"
            "flag2 = B0\n"
            " blank = Sx\n"
            "# comment = Sy\n"
            "empty =   \n"
            "crlf = Sabc\r\n"
            "dup = I1\n"
            "dup=I2\n"
            "arr = AI1,,3\n"
            "arr2 = AI1,2,\n"
            "json = J{\"b\":1,\"a\":[true]}\n"
            "d = D3.14159265\n"
            "tagless = X12\n"
            "strs = ASa\\,b,c\n"
            "big = I99999999999\n"
            "eq = Sa=b\n");
  ASSERT_EQ(vmark_core_settings_init("app"), VMARK_CORE_STATUS_NO_ERROR);
  int count = 0;
  EXPECT_EQ(vmark_core_settings_get_int_value("count", &count), VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_EQ(count, 42);
  EXPECT_EQ(GetString("crlf"), "abc");
  EXPECT_EQ(GetString("eq"), "a=b");
  EXPECT_EQ(vmark_core_settings_does_key_exist("flag"), 0);
  EXPECT_EQ(vmark_core_settings_does_key_exist("big"), 0);

  ASSERT_EQ(vmark_core_settings_set_default_int_value("zz", 1), VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_EQ(ReadFile("app"),
            "arr2 = AI1,2\n"
            "count = I42\n"
            "crlf = Sabc\n"
            "d = D3.14159\n"
            "dup = I2\n"
            "eq = Sa=b\n"
            "flag2 = BFALSE\n"
            "json = J{ \"b\" : 1, \"a\" : [ true ] }\n"
            "strs = ASa\\,b,c\n"
            "zz = I1\n");
  // Replaced as a whole: no temporary file stays beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(kDir), fs::directory_iterator()), 1);
}

TEST_F(SettingsTest, WritersKeepTypesAndWriteOnlyChanges) {
  ASSERT_EQ(vmark_core_settings_init("app"), VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_EQ(vmark_core_settings_set_int_value("n", 5), VMARK_CORE_STATUS_SETTING_NOT_PRESENT);
  EXPECT_FALSE(fs::exists(kDir / "app"));
  EXPECT_EQ(vmark_core_settings_set_default_int_value("n", 5), VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_EQ(vmark_core_settings_set_default_string_value("s", "  text  "),
            VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_EQ(vmark_core_settings_set_default_int_value("n", 7), VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_EQ(vmark_core_settings_set_default_int_value("s", 7),
            VMARK_CORE_STATUS_INCORRECT_SETTING_TYPE);
  EXPECT_EQ(vmark_core_settings_set_int_value("s", 7), VMARK_CORE_STATUS_INCORRECT_SETTING_TYPE);
  int n = 0;
  EXPECT_EQ(vmark_core_settings_get_int_value("n", &n), VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(vmark_core_settings_get_string_value("n", nullptr), VMARK_CORE_STATUS_INVALID_PARAMS);
  char* text = nullptr;
  EXPECT_EQ(vmark_core_settings_get_string_value("n", &text),
            VMARK_CORE_STATUS_INCORRECT_SETTING_TYPE);
  EXPECT_EQ(GetString("s"), "text");

  const ino_t before = Inode("app");
  EXPECT_EQ(vmark_core_settings_set_int_value("n", 5), VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_EQ(Inode("app"), before);  // an equal value writes nothing
  EXPECT_EQ(vmark_core_settings_set_int_value("n", 6), VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_NE(Inode("app"), before);
  EXPECT_EQ(ReadFile("app"), "n = I6\ns = Stext\n");

  const struct {
    double value;
    const char* stored;
  } kDoubles[] = {{3.14159265, "D3.14159"}, {1e10, "D1e+10"}, {-0.5, "D-0.5"}};
  for (const auto& c : kDoubles) {
    SCOPED_TRACE(c.stored);
    ASSERT_EQ(vmark_core_settings_set_default_double_value("d", 0), VMARK_CORE_STATUS_NO_ERROR);
    ASSERT_EQ(vmark_core_settings_set_double_value("d", c.value), VMARK_CORE_STATUS_NO_ERROR);
    EXPECT_NE(ReadFile("app").find(std::string("d = ") + c.stored + "\n"), std::string::npos);
  }

  vmark_core_settings_type type = VMARK_CORE_SETTING_TYPE_UNKNOWN;
  EXPECT_EQ(vmark_core_settings_get_type("d", &type), VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_EQ(type, VMARK_CORE_SETTING_TYPE_DOUBLE);
  EXPECT_EQ(vmark_core_settings_get_type("gone", &type), VMARK_CORE_STATUS_SETTING_NOT_PRESENT);
  EXPECT_EQ(vmark_core_settings_delete_key("d"), VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_EQ(vmark_core_settings_delete_key("d"), VMARK_CORE_STATUS_SETTING_NOT_PRESENT);
  EXPECT_EQ(ReadFile("app"), "n = I6\ns = Stext\n");

  ASSERT_EQ(vmark_core_settings_set_default_bool_value("b", 2), VMARK_CORE_STATUS_NO_ERROR);
  unsigned char b = 0;
  EXPECT_EQ(vmark_core_settings_get_bool_value("b", &b), VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_EQ(b, 1);
  ASSERT_EQ(vmark_core_settings_set_default_json_value("j", " {\"k\" : [1, 2.5]} "),
            VMARK_CORE_STATUS_NO_ERROR);
  char* json = nullptr;
  ASSERT_EQ(vmark_core_settings_get_json_value("j", &json), VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_STREQ(json, "{ \"k\" : [ 1, 2.5 ] }");
  std::free(json);

  char** keys = vmark_core_settings_get_all_keys();
  ASSERT_NE(keys, nullptr);
  std::vector<std::string> names;
  for (char** k = keys; *k != nullptr; ++k)
    names.push_back(*k);
  vmark_core_free_string_array(keys);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "j", "n", "s"}));
}

TEST_F(SettingsTest, ArraysRoundTrip) {
  ASSERT_EQ(vmark_core_settings_init("app"), VMARK_CORE_STATUS_NO_ERROR);
  const char* strings[] = {"a,b", " c ", nullptr};
  ASSERT_EQ(vmark_core_settings_set_default_arrayofstring_value("s", strings),
            VMARK_CORE_STATUS_NO_ERROR);
  const char* no_strings[] = {nullptr};
  ASSERT_EQ(vmark_core_settings_set_default_arrayofstring_value("e", no_strings),
            VMARK_CORE_STATUS_NO_ERROR);
  int one = 1, minus = -7;
  const int* ints[] = {&one, &minus, nullptr};
  ASSERT_EQ(vmark_core_settings_set_default_arrayofint_value("i", ints),
            VMARK_CORE_STATUS_NO_ERROR);
  unsigned char yes = 9, no = 0;
  const unsigned char* bools[] = {&yes, &no, nullptr};
  ASSERT_EQ(vmark_core_settings_set_default_arrayofbool_value("b", bools),
            VMARK_CORE_STATUS_NO_ERROR);
  double half = 0.5, big = 1e10;
  const double* doubles[] = {&half, &big, nullptr};
  ASSERT_EQ(vmark_core_settings_set_default_arrayofdouble_value("d", doubles),
            VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_EQ(ReadFile("app"),
            "b = ABTRUE,FALSE\n"
            "d = AD0.5,1e+10\n"
            "e = AS\n"
            "i = AI1,-7\n"
            "s = ASa\\,b,c\n");

  // Read back after a reload from the file.
  vmark_core_settings_deinit();
  ASSERT_EQ(vmark_core_settings_init("app"), VMARK_CORE_STATUS_NO_ERROR);
  char** s = nullptr;
  int count = -1;
  ASSERT_EQ(vmark_core_settings_get_arrayofstring_value("s", &s, &count),
            VMARK_CORE_STATUS_NO_ERROR);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(s[0], "a,b");
  EXPECT_STREQ(s[1], "c");
  EXPECT_EQ(s[2], nullptr);
  vmark_core_free_string_array(s);
  ASSERT_EQ(vmark_core_settings_get_arrayofstring_value("e", &s, &count),
            VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(s[0], nullptr);
  vmark_core_free_string_array(s);
  int** i = nullptr;
  ASSERT_EQ(vmark_core_settings_get_arrayofint_value("i", &i, nullptr), VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_EQ(*i[0], 1);
  EXPECT_EQ(*i[1], -7);
  EXPECT_EQ(i[2], nullptr);
  vmark_core_free_int_array(i);
  unsigned char** b = nullptr;
  ASSERT_EQ(vmark_core_settings_get_arrayofbool_value("b", &b, &count), VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_EQ(*b[0], 1);
  EXPECT_EQ(*b[1], 0);
  vmark_core_free_bool_array(b);
  double** d = nullptr;
  ASSERT_EQ(vmark_core_settings_get_arrayofdouble_value("d", &d, &count),
            VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_EQ(*d[1], 1e10);
  vmark_core_free_double_array(d);
  EXPECT_EQ(vmark_core_settings_get_arrayofint_value("s", &i, &count),
            VMARK_CORE_STATUS_INCORRECT_SETTING_TYPE);
}

TEST_F(SettingsTest, RefusesWhatTheFileCannotCarry) {
  EXPECT_EQ(vmark_core_settings_set_default_int_value("k", 1), VMARK_CORE_STATUS_INVALID_PARAMS);
  EXPECT_EQ(vmark_core_settings_init("CONFIG_app"), VMARK_CORE_STATUS_INVALID_PARAMS);
  EXPECT_EQ(vmark_core_settings_init("../etc/passwd"), VMARK_CORE_STATUS_INVALID_PARAMS);
  EXPECT_EQ(vmark_core_settings_init(".."), VMARK_CORE_STATUS_INVALID_PARAMS);
  EXPECT_EQ(vmark_core_settings_init(nullptr), VMARK_CORE_STATUS_INVALID_PARAMS);
  ASSERT_EQ(vmark_core_settings_init("app"), VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_EQ(vmark_core_settings_init("app"), VMARK_CORE_STATUS_ALLOC_FAILED);

  const char* kBadKeys[] = {"", "a=b", "a\nb", "a\rb", " lead", "trail ", "#x", "-x"};
  for (const char* key : kBadKeys) {
    SCOPED_TRACE(key);
    EXPECT_EQ(vmark_core_settings_set_default_int_value(key, 1), VMARK_CORE_STATUS_INVALID_PARAMS);
  }
  EXPECT_EQ(vmark_core_settings_set_default_int_value(nullptr, 1),
            VMARK_CORE_STATUS_INVALID_PARAMS);
  EXPECT_EQ(vmark_core_settings_set_default_string_value("s", "two\nlines"),
            VMARK_CORE_STATUS_INVALID_PARAMS);
  EXPECT_EQ(vmark_core_settings_set_default_string_value("s", nullptr),
            VMARK_CORE_STATUS_INVALID_PARAMS);
  EXPECT_EQ(vmark_core_settings_set_default_json_value("j", "[1]"),
            VMARK_CORE_STATUS_INVALID_PARAMS);
  EXPECT_EQ(vmark_core_settings_set_default_json_value("j", "{} {}"),
            VMARK_CORE_STATUS_INVALID_PARAMS);
  EXPECT_EQ(vmark_core_settings_set_default_double_value("d", NAN),
            VMARK_CORE_STATUS_INVALID_PARAMS);
  EXPECT_EQ(vmark_core_settings_set_default_double_value("d", INFINITY),
            VMARK_CORE_STATUS_INVALID_PARAMS);
  const char* trailing_backslash[] = {"a\\", "b", nullptr};
  EXPECT_EQ(vmark_core_settings_set_default_arrayofstring_value("a", trailing_backslash),
            VMARK_CORE_STATUS_INVALID_PARAMS);
  const char* line_feed[] = {"a\nb", nullptr};
  EXPECT_EQ(vmark_core_settings_set_default_arrayofstring_value("a", line_feed),
            VMARK_CORE_STATUS_INVALID_PARAMS);
  EXPECT_EQ(vmark_core_settings_set_default_arrayofint_value("a", nullptr),
            VMARK_CORE_STATUS_INVALID_PARAMS);
  EXPECT_FALSE(fs::exists(kDir / "app"));  // nothing was written

  char* path = vmark_core_debug_get_setting_path();
  EXPECT_STREQ(path, "/etc/settings");
  std::free(path);
}

TEST_F(SettingsTest, ConfigurationStoreIsReadOnly) {
  EXPECT_EQ(vmark_core_configuration_init("app"), VMARK_CORE_STATUS_INVALID_PARAMS);  // no file
  WriteFile("CONFIG_app", "model = SSQ-100\nports = AI80,443\n");
  ASSERT_EQ(vmark_core_configuration_init("app"), VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_EQ(vmark_core_configuration_init("app"), VMARK_CORE_STATUS_ALLOC_FAILED);
  char* model = nullptr;
  ASSERT_EQ(vmark_core_configuration_get_string_value("model", &model), VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_STREQ(model, "SQ-100");
  std::free(model);
  EXPECT_EQ(vmark_core_configuration_does_key_exist("ports"), 1);
  EXPECT_EQ(vmark_core_settings_does_key_exist("ports"), 0);  // the settings store is another
  vmark_core_settings_type type;
  EXPECT_EQ(vmark_core_configuration_get_type("ports", &type), VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_EQ(type, VMARK_CORE_SETTING_TYPE_ARRAYOFINT);
  EXPECT_EQ(ReadFile("CONFIG_app"), "model = SSQ-100\nports = AI80,443\n");
}

}  // namespace
