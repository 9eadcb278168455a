#include "vmark/interfaces/ApiHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "json/json.h"

namespace {

json::Array Parse(const std::string& text) {
  std::istringstream stream("{ \"a\" : " + text + " }");
  json::Object object;
  json::Reader::Read(object, stream);
  return static_cast<const json::Array&>(static_cast<const json::Object&>(object)["a"]);
}

TEST(ApiHelpersTest, ConvertsArraysIntoOwnedLists) {
  unsigned int** numbers = nullptr;
  ASSERT_EQ(convertJsonArrayToList<unsigned int>(Parse("[1, 2, 3]"), &numbers), 0);
  ASSERT_NE(numbers, nullptr);
  EXPECT_EQ(*numbers[0], 1u);
  EXPECT_EQ(*numbers[2], 3u);
  EXPECT_EQ(numbers[3], nullptr);
  EXPECT_EQ(arraytostring<unsigned int>(numbers, false, false), "(1, 2, 3)");

  // An occupied place stays as it is.
  EXPECT_EQ(convertJsonArrayToList<unsigned int>(Parse("[4]"), &numbers), 1);
  EXPECT_EQ(*numbers[0], 1u);
  vmark_core_free_uint_array(numbers);

  vmark::lib::cScopedPointerList<char> strings;
  ASSERT_EQ(convertJsonArrayToList<char>(Parse("[\"a\", \"b\"]"), strings), 0);
  EXPECT_STREQ(strings[1], "b");
  EXPECT_EQ(arraytostring<char>(strings.get(), true, false), "(\"a\", \"b\")");

  vmark::lib::cScopedPointerList<unsigned char> flags;
  ASSERT_EQ(convertJsonArrayToList<unsigned char>(Parse("[true, false]"), flags), 0);
  EXPECT_EQ(arraytostring<unsigned char>(flags.get(), false, true), "(true, false)");
}

TEST(ApiHelpersTest, RefusesEmptyAndMistypedArraysLeavingNoList) {
  int** list = nullptr;
  EXPECT_EQ(convertJsonArrayToList<int>(Parse("[]"), &list), 1);
  EXPECT_EQ(list, nullptr);
  EXPECT_THROW(convertJsonArrayToList<int>(Parse("[1, \"x\"]"), &list), json::Exception);
  EXPECT_EQ(list, nullptr);
  char** strings = nullptr;
  EXPECT_THROW(convertJsonArrayToList<char>(Parse("[\"a\", 2]"), &strings), json::Exception);
  EXPECT_EQ(strings, nullptr);
}

TEST(ApiHelpersTest, NumbersSaturateAtTheElementRange) {
  const struct {
    const char* json;
    unsigned int as_uint;
    int as_int;
  } kCases[] = {
      {"[-5]", 0u, -5},
      {"[7.9]", 7u, 7},
      {"[-7.9]", 0u, -7},
      {"[1e12]", 4294967295u, 2147483647},
      {"[-1e12]", 0u, -2147483647 - 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    vmark::lib::cScopedPointerList<unsigned int> u;
    vmark::lib::cScopedPointerList<int> i;
    ASSERT_EQ(convertJsonArrayToList<unsigned int>(Parse(c.json), u), 0);
    ASSERT_EQ(convertJsonArrayToList<int>(Parse(c.json), i), 0);
    EXPECT_EQ(*u[0], c.as_uint);
    EXPECT_EQ(*i[0], c.as_int);
  }
}

TEST(ApiHelpersTest, OwnerReleasesItsListOnce) {
  unsigned int** list = vmark_core_alloc_uint_array(2);
  vmark::lib::cScopedPointerList<unsigned int> owner(list);
  EXPECT_EQ(owner.get(), list);
  unsigned int*** place = owner.getPointer();
  EXPECT_EQ(*place, nullptr);
  EXPECT_EQ(owner.getPointer(), place);
  EXPECT_EQ(owner.get(), nullptr);
}

TEST(ApiHelpersTest, EmptyListPrintsNothing) {
  double* empty[] = {nullptr};
  EXPECT_EQ(arraytostring<double>(empty, false, false), "");
}

TEST(ApiHelpersTest, ExceptionCarriesStatusAndItsText) {
  const VmarkApiException error("x", VMARK_CORE_STATUS_IPC_FAILED);
  EXPECT_EQ(std::string(error.what()), "x (ipc failed)");
  EXPECT_EQ(error.status(), VMARK_CORE_STATUS_IPC_FAILED);

  auto failing = [] { return VMARK_CORE_STATUS_DISABLED_TARGET; };
  try {
    VMARK_API_CHECKED_CALL(failing());
    ADD_FAILURE() << "no exception";
  } catch (const VmarkApiException& e) {
    EXPECT_EQ(std::string(e.what()), "Failed vmark api call: failing() (disabled target)");
    EXPECT_EQ(e.status(), VMARK_CORE_STATUS_DISABLED_TARGET);
  }
  EXPECT_NO_THROW(VMARK_API_CHECKED_CALL(vmark_core_init()));
}

}  // namespace
