#include "tavik/cutil/cmdline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const cmdline_option_t kOptions[] = {
    {'v', "verbose", "more output", 0},
    {'q', "quiet", "less output", 0},
    {'s', "suite", "test suite to run", CMDLINE_REQUIRES_VALUE},
    {'l', "log", "log to a file", CMDLINE_ACCEPTS_VALUE},
    {'b', nullptr, "both flags: accepts", CMDLINE_ACCEPTS_VALUE | CMDLINE_REQUIRES_VALUE},
    {'n', nullptr, "requires", CMDLINE_REQUIRES_VALUE},
    {0, nullptr, nullptr, 0},
};

struct Step {
  int code;
  std::string value;  // "<null>" when no value
  bool operator==(const Step&) const = default;
};

void PrintTo(const Step& s, std::ostream* os) {
  *os << "{" << s.code << ", " << s.value << "}";
}

// Owns an argument vector and parses it from the start.
struct Parse {
  std::vector<std::string> storage;
  std::vector<char*> argv;
  std::vector<Step> steps;
  std::string output;

  explicit Parse(std::vector<std::string> args, const cmdline_option_t* table = kOptions)
      : storage(std::move(args)) {
    for (auto& a : storage) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    cmdline_reset();
    ::testing::internal::CaptureStdout();
    int argc = static_cast<int>(storage.size());
    for (int i = 0; i < 100; ++i) {
      int c = cmdline_getopt(argc, argv.data(), table);
      if (c < 0) {
        break;
      }
      steps.push_back({c, cmdline_optarg != nullptr ? cmdline_optarg : "<null>"});
    }
    std::fflush(stdout);
    output = ::testing::internal::GetCapturedStdout();
  }

  std::vector<std::string> Rest() const {
    std::vector<std::string> rest;
    for (int i = cmdline_optidx; i < static_cast<int>(storage.size()); ++i) {
      rest.emplace_back(argv[i]);
    }
    return rest;
  }
};

const std::string kNull = "<null>";

TEST(CmdlineTest, ParsesOptionsAndMovesArgumentsToTheEnd) {
  const struct {
    std::vector<std::string> args;
    std::vector<Step> steps;
    std::vector<std::string> rest;
    std::string output;
  } kCases[] = {
      {{"prog", "x", "-v", "--suite", "S1", "y"},
       {{0, kNull}, {'v', kNull}, {'s', "S1"}, {0, kNull}},
       {"x", "y"},
       ""},
      {{"prog", "a", "b", "c"}, {{0, kNull}, {0, kNull}, {0, kNull}}, {"a", "b", "c"}, ""},
      {{"prog", "-", "", "-q"}, {{0, kNull}, {0, kNull}, {'q', kNull}}, {"-", ""}, ""},
      {{"prog"}, {}, {}, ""},
      // Groups.
      {{"prog", "-vq", "z"}, {{'v', kNull}, {'q', kNull}, {0, kNull}}, {"z"}, ""},
      {{"prog", "-vs", "S"}, {{'v', kNull}, {'s', "S"}}, {}, ""},
      // Values: a required one is taken whatever it is, an accepted one not
      // when it looks like an option.
      {{"prog", "-s", "-v"}, {{'s', "-v"}}, {}, ""},
      {{"prog", "-l", "-v"}, {{'l', kNull}, {'v', kNull}}, {}, ""},
      {{"prog", "--log", "f"}, {{'l', "f"}}, {}, ""},
      {{"prog", "-l"}, {{'l', kNull}}, {}, ""},
      {{"prog", "-b", "-v"}, {{'b', kNull}, {'v', kNull}}, {}, ""},
      {{"prog", "-n", "-v"}, {{'n', "-v"}}, {}, ""},
      {{"prog", "--suite"}, {{0, kNull}}, {}, "missing required argument for option: s\n"},
      {{"prog", "-v", "-n"},
       {{'v', kNull}, {0, kNull}},
       {},
       "missing required argument for option: n\n"},
      // Unknown options.
      {{"prog", "--bogus", "-z"},
       {{'?', kNull}, {'?', kNull}},
       {},
       "unknown option: bogus\nunknown option: z\n"},
      {{"prog", "--"}, {{'?', kNull}}, {}, "unknown option: -\n"},
      {{"prog", "-?"}, {{'?', kNull}}, {}, ""},
      {{"prog", "--help"}, {{'?', kNull}}, {}, "unknown option: help\n"},
      {{"prog", "--suite=x"}, {{'?', kNull}}, {}, "unknown option: suite=x\n"},
      {{"prog", "--Suite", "x"}, {{'?', kNull}, {0, kNull}}, {"x"}, "unknown option: Suite\n"},
      // A value-taking letter inside a group gets no value; the group goes on.
      {{"prog", "-sv", "x"},
       {{0, kNull}, {'v', kNull}, {0, kNull}},
       {"x"},
       "missing required argument for option: s\n"},
      {{"prog", "-lv", "x"}, {{'l', kNull}, {'v', kNull}, {0, kNull}}, {"x"}, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Parse p(c.args);
    EXPECT_EQ(p.steps, c.steps);
    EXPECT_EQ(p.Rest(), c.rest);
    EXPECT_EQ(p.output, c.output);
  }
}

TEST(CmdlineTest, GroupAdvancesIndexOnlyAfterLastLetter) {
  std::string prog = "prog", group = "-vq";
  char* argv[] = {prog.data(), group.data(), nullptr};
  cmdline_reset();
  EXPECT_EQ(cmdline_getopt(2, argv, kOptions), 'v');
  EXPECT_EQ(cmdline_optidx, 1);
  EXPECT_EQ(cmdline_getopt(2, argv, kOptions), 'q');
  EXPECT_EQ(cmdline_optidx, 2);
  EXPECT_EQ(cmdline_getopt(2, argv, kOptions), -1);
}

TEST(CmdlineTest, SecondParseNeedsReset) {
  std::string prog = "prog", v = "-v";
  char* argv[] = {prog.data(), v.data(), nullptr};
  cmdline_reset();
  EXPECT_EQ(cmdline_getopt(2, argv, kOptions), 'v');
  EXPECT_EQ(cmdline_getopt(2, argv, kOptions), -1);
  EXPECT_EQ(cmdline_getopt(2, argv, kOptions), -1);
  cmdline_reset();
  EXPECT_EQ(cmdline_optarg, nullptr);
  EXPECT_EQ(cmdline_getopt(2, argv, kOptions), 'v');
}

TEST(CmdlineTest, NullTableKnowsNoOptions) {
  Parse p({"prog", "-v", "a"}, nullptr);
  EXPECT_EQ(p.steps, (std::vector<Step>{{'?', kNull}, {0, kNull}}));
  EXPECT_EQ(p.output, "unknown option: v\n");
}

std::string Usage(const cmdline_option_t* table, const char* summary) {
  ::testing::internal::CaptureStdout();
  cmdline_usage(table, "prog", summary);
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

TEST(CmdlineTest, UsageAlignsDescriptionsAtColumnThirty) {
  const cmdline_option_t long_one[] = {
      {'x', "a-rather-long-option-name", "wraps", CMDLINE_REQUIRES_VALUE},
      {'y', "twenty-one-characters", "fits", 0},     // 4 + 3 + 21 = 28 characters
      {'z', "twenty-two-characters2", "fits", 0},    // 29 characters: one space
      {'w', "twenty-three-characters", "wraps", 0},  // 30 characters
      {'d', nullptr, nullptr, 0},
      {0, nullptr, nullptr, 0},
  };
  const std::string pad30(30, ' ');
  EXPECT_EQ(Usage(long_one, "FILE..."),
            "usage: prog FILE...\n"
            "  -x,--a-rather-long-option-name=VAL\n" +
                pad30 + "wraps\n" +
                "  -y,--twenty-one-characters  fits\n"
                "  -z,--twenty-two-characters2 fits\n"
                "  -w,--twenty-three-characters\n" +
                pad30 + "wraps\n" +
                "  -d                          \n"
                "  -?,--help                   display command help\n");

  EXPECT_EQ(Usage(kOptions, nullptr),
            "usage: prog [options]\n"
            "  -v,--verbose                more output\n"
            "  -q,--quiet                  less output\n"
            "  -s,--suite=VAL              test suite to run\n"
            "  -l,--log[=VAL]              log to a file\n"
            "  -b [<val>]                  both flags: accepts\n"
            "  -n <val>                    requires\n"
            "  -?,--help                   display command help\n");

  const cmdline_option_t empty[] = {{0, nullptr, nullptr, 0}};
  const std::string only_help =
      "usage: prog [options]\n"
      "  -?,--help                   display command help\n";
  EXPECT_EQ(Usage(empty, nullptr), only_help);
  EXPECT_EQ(Usage(nullptr, nullptr), only_help);
}

TEST(CmdlineTest, PrintListsElementsFromIndex) {
  std::string a = "prog", b = "one", c = "two words";
  char* argv[] = {a.data(), b.data(), c.data(), nullptr};
  ::testing::internal::CaptureStdout();
  cmdline_print(3, argv, 1);
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "cmdline: \n  <one>\n  <two words>\n");
}

}  // namespace
