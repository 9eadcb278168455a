#include "tavik/gatrol/model/PermissionParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <vector>

#include "tavik/gatrol/model/Expression.h"
#include "tavik/gatrol/model/Permissions.h"
#include "tavik/gatrol/model/User.h"
#include "tavik/osa/Exception.h"

namespace tavik::gatrol::model {
namespace {

std::string Written(const std::string& rule) {
  PermissionParser parser(rule);
  std::unique_ptr<Expression> tree(parser.Parse());
  std::ostringstream out;
  out << *tree;
  return out.str();
}

std::string ParseError(const std::string& rule) {
  PermissionParser parser(rule);
  try {
    std::unique_ptr<Expression> tree(parser.Parse());
  } catch (const tavik::osa::Exception& e) {
    return e.what();
  }
  return "(parsed)";
}

const char kAdminsId[] = "{f520d9af-ab36-440b-a536-94cae3c0c2ff}";
const char kViewersId[] = "{28584e89-45c8-4e0b-aea7-3460ab5a8255}";

TEST(PermissionParserTest, ScannerTakesLongestMatchWithLowerRuleOnTies) {
  const struct {
    const char* text;
    std::vector<int> tokens;
    std::vector<std::string> texts;
  } kCases[] = {
      {"LOGGED_INX", {7, 13}, {"LOGGED_IN", "X"}},
      {"trueX", {5, 13}, {"true", "X"}},
      {"@ab_c", {4, 13, 13}, {"ab", "_", "c"}},
      {"&&&", {9, 13}, {"&&", "&"}},
      {"True", {13, 13, 13, 13}, {"T", "r", "u", "e"}},
      {" ; ( ) ! || @ | &",
       {2, 11, 12, 8, 10, 13, 13, 13},
       {";", "(", ")", "!", "||", "@", "|", "&"}},
      {"{00d8dc27-61d1-4b7d-85a8-519EFB70D712}x",
       {3, 13},
       {"{00d8dc27-61d1-4b7d-85a8-519EFB70D712}", "x"}},
      {"FALSE false TRUE", {6, 6, 5}, {"FALSE", "false", "TRUE"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const std::string text = c.text;
    PermissionParser parser(text);
    std::vector<int> tokens;
    std::vector<std::string> texts;
    while (parser.Scan() != PermissionParser::kEnd) {
      tokens.push_back(parser.GetCurrentToken());
      texts.push_back(parser.GetText());
    }
    EXPECT_EQ(tokens, c.tokens);
    EXPECT_EQ(texts, c.texts);
  }
}

TEST(PermissionParserTest, RulesWriteTheirTrees) {
  const struct {
    const char* rule;
    const char* written;
  } kCases[] = {
      {"!@admins", "[unary [op !][value (group=admins)]]"},
      {"@admins", "[value (group=admins)]"},
      {"  @admins ; anything", "[value (group=admins)]"},
      {"@admins)", "[value (group=admins)]"},
      {"@admins @viewers", "[value (group=admins)]"},
      {"@ab_c", "[value (group=ab)]"},
      {"true", "[value (bool=1)]"},
      {"FALSE", "[value (bool=0)]"},
      {"LOGGED_IN", "[LOGGED_IN]"},
      {"LOGGED_INX", "[LOGGED_IN]"},
      {"trueX", "[value (bool=1)]"},
      {"{F520D9AF-AB36-440B-A536-94CAE3C0C2FF}",
       "[value (uuid={f520d9af-ab36-440b-a536-94cae3c0c2ff})]"},
      {"@a && @b || @c",
       "[bin [value (group=a)][op &&][bin [value (group=b)][op ||][value (group=c)]]]"},
      {"@a && (@b || @c)",
       "[bin [value (group=a)][op &&][bin [value (group=b)][op ||][value (group=c)]]]"},
      {"(@a && @b) || @c",
       "[bin [bin [value (group=a)][op &&][value (group=b)]][op ||][value (group=c)]]"},
      {"@a || @b && @c",
       "[bin [value (group=a)][op ||][bin [value (group=b)][op &&][value (group=c)]]]"},
      {"!(@a || true)", "[unary [op !][bin [value (group=a)][op ||][value (bool=1)]]]"},
      {"\t@a\r\n&&\n!LOGGED_IN", "[bin [value (group=a)][op &&][unary [op !][LOGGED_IN]]]"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(Written(c.rule), c.written);
  }
}

TEST(PermissionParserTest, BadRulesGiveExactErrors) {
  const struct {
    const char* rule;
    const char* error;
  } kCases[] = {
      {"", "unexpected end of rule"},
      {"   \t\n", "unexpected end of rule"},
      {"!", "unexpected end of rule"},
      {"(", "unexpected end of rule"},
      {"@admins &&", "unexpected end of rule"},
      {"( @admins", "missing right paren"},
      {"(@admins ;", "missing right paren"},
      {")", "unexpected token 12"},
      {"&& @admins", "unexpected token 9"},
      {"|| @admins", "unexpected token 10"},
      {"admins", "unexpected token 13"},
      {"; @admins", "unexpected token 2"},
      {"!!@admins", "unexpected token 8"},
      {"True", "unexpected token 13"},
      {"@", "unexpected token 13"},
      {"&@a", "unexpected token 13"},
      {"@a &&& @b", "unexpected token 13"},
      {"{f520d9af-ab36-440b-a536-94cae3c0c2f}", "unexpected token 13"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(ParseError(c.rule), c.error);
  }
}

TEST(PermissionParserTest, DeeplyNestedRulesAreRefusedNotOverflowed) {
  EXPECT_EQ(ParseError(std::string(100000, '(')), "rule nested too deeply");
  std::string chain = "@a";
  for (int i = 0; i < 20000; ++i)
    chain += " && @a";
  EXPECT_EQ(ParseError(chain), "rule nested too deeply");
  EXPECT_EQ(ParseError(std::string(100, '(') + "true" + std::string(100, ')')), "(parsed)");
}

class PermissionEvaluationTest : public ::testing::Test {
 protected:
  static bool Eval(const std::string& rule, const User* user) {
    PermissionParser parser(rule);
    std::unique_ptr<Expression> tree(parser.Parse());
    std::unique_ptr<Expression> copy(tree->Clone());
    const bool result = tree->Evaluate(user);
    EXPECT_EQ(copy->Evaluate(user), result) << "clone differs for " << rule;
    std::ostringstream a, b;
    a << *tree;
    b << *copy;
    EXPECT_EQ(a.str(), b.str());
    return result;
  }
  static User Make(const char* name, Group group) {
    return User(name, "", group, PermissionsOfGroup(group));
  }
};

TEST_F(PermissionEvaluationTest, GroupsNestAndCompareExactly) {
  const User admin = Make("a", kGroupAdmins), manager = Make("m", kGroupManagers),
             op = Make("o", kGroupOperators), viewer = Make("v", kGroupViewers),
             anon = Make("nobody", kGroupAnonymous), none = Make("z", kGroupNone);
  const struct {
    const char* rule;
    // admin, manager, operator, viewer, group 16 "nobody", group 0, no user
    bool expected[7];
  } kCases[] = {
      {"@admins", {1, 0, 0, 0, 0, 0, 0}},
      {"@managers", {1, 1, 0, 0, 0, 0, 0}},
      {"@operators", {1, 1, 1, 0, 0, 0, 0}},
      {"@viewers", {1, 1, 1, 1, 0, 0, 0}},
      {"@Admins", {0, 0, 0, 0, 0, 0, 0}},
      {"@guests", {0, 0, 0, 0, 0, 0, 0}},
      {"LOGGED_IN", {1, 1, 1, 1, 0, 1, 0}},
      {"!LOGGED_IN", {0, 0, 0, 0, 1, 0, 1}},
      {"true", {1, 1, 1, 1, 1, 1, 1}},
      {kAdminsId, {1, 0, 0, 0, 0, 0, 0}},
      {kViewersId, {1, 1, 1, 1, 0, 0, 0}},
      {"{D6F86CEE-5C0C-41CE-A91F-B8563A2B94D6}", {1, 1, 1, 1, 1, 0, 0}},
      {"@viewers && !@operators", {0, 0, 0, 1, 0, 0, 0}},
  };
  const User* users[] = {&admin, &manager, &op, &viewer, &anon, &none, nullptr};
  for (const auto& c : kCases) {
    for (int i = 0; i < 7; ++i) {
      SCOPED_TRACE(std::string(c.rule) + " user " + std::to_string(i));
      EXPECT_EQ(Eval(c.rule, users[i]), c.expected[i]);
    }
  }
}

// A node that fails the test when it is evaluated.
class Forbidden : public Expression {
 public:
  bool Evaluate(const User*) const override {
    ADD_FAILURE() << "evaluated";
    return false;
  }
  Expression* Clone() const override { return new Forbidden; }
  std::ostream& Write(std::ostream& out) const override { return out << "[forbidden]"; }
};

TEST_F(PermissionEvaluationTest, ShortCircuitsAndRejectsUnknownOperators) {
  BinaryExpression or_true(new ValueExpression(true), new Operator(Operator::kOr), new Forbidden);
  EXPECT_TRUE(or_true.Evaluate(nullptr));
  BinaryExpression and_false(new ValueExpression(false), new Operator(Operator::kAnd),
                             new Forbidden);
  EXPECT_FALSE(and_false.Evaluate(nullptr));
  BinaryExpression bad(new ValueExpression(true), new Operator(Operator::kNot),
                       new ValueExpression(true));
  EXPECT_THROW(bad.Evaluate(nullptr), tavik::osa::Exception);
  Operator odd(static_cast<Operator::OperatorType>(9));
  std::ostringstream out;
  out << odd;
  EXPECT_EQ(out.str(), "[op UNKNOWN]");
  std::ostringstream words;
  words << std::boolalpha << ValueExpression(true);
  EXPECT_EQ(words.str(), "[value (bool=true)]");
}

}  // namespace
}  // namespace tavik::gatrol::model
