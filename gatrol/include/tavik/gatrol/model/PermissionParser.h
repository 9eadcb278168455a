#pragma once

#include <memory>
#include <string>

namespace tavik::gatrol::model {

class Expression;

// Turns a permission rule text into an expression tree.
//
// Grammar (recursive descent; both binary operators bind equally and group
// to the right, "!" applies to one factor):
//   expression := unary [ ("&&" | "||") expression ]
//   unary      := "!" factor | factor
//   factor     := identifier | "@"group | true | false | LOGGED_IN | "(" expression ")"
// Tokens after a complete expression are not read.
//
// Token numbers (what the errors print): 0 end, 2 ";", 3 "{8-4-4-4-12}",
// 4 "@" letters/digits, 5 "true"/"TRUE", 6 "false"/"FALSE", 7 "LOGGED_IN",
// 8 "!", 9 "&&", 10 "||", 11 "(", 12 ")", 13 any other character. Blanks,
// tabs and line breaks separate tokens. The scanner takes the longest match.
//
// One parser object serves one text; not thread-safe. The text must outlive
// the parser.
class PermissionParser {
 public:
  enum Token {
    kEnd = 0,
    kSemicolon = 2,
    kIdentifier = 3,
    kGroup = 4,
    kTrue = 5,
    kFalse = 6,
    kLoggedIn = 7,
    kNot = 8,
    kAnd = 9,
    kOr = 10,
    kLeftParen = 11,
    kRightParen = 12,
    kOther = 13,
  };

  explicit PermissionParser(const std::string& text);
  virtual ~PermissionParser();
  PermissionParser(const PermissionParser&) = delete;
  PermissionParser& operator=(const PermissionParser&) = delete;

  // Deepest nesting of parentheses, "&&"/"||" chains and "!" that a rule may
  // have, so that no rule text can exhaust the stack.
  static constexpr int kMaxDepth = 512;

  // Parses the whole text once; the caller owns the tree. Throws
  // tavik::osa::Exception "unexpected end of rule", "missing right paren",
  // "unexpected token %d" or, beyond kMaxDepth, "rule nested too deeply";
  // nothing built is leaked.
  Expression* Parse();

  // Advances to the next token and returns it.
  int Scan();
  int GetCurrentToken() const { return token_; }
  // The current token's text ("@" dropped for a group name).
  const std::string& GetText() const { return token_text_; }

 private:
  struct ScanState;

  std::unique_ptr<Expression> ParseExpression();
  std::unique_ptr<Expression> ParseUnary();
  std::unique_ptr<Expression> ParseFactor();

  const std::string& text_;
  std::unique_ptr<ScanState> state_;
  int token_ = kEnd;
  int depth_ = 0;
  std::string token_text_;
};

}  // namespace tavik::gatrol::model
