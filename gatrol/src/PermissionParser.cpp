#include "tavik/gatrol/model/PermissionParser.h"

#include <cctype>
#include <cstring>

#include "tavik/gatrol/model/Expression.h"
#include "tavik/osa/Exception.h"

namespace tavik::gatrol::model {

// The scanner's state: a private copy of the text and the read position.
struct PermissionParser::ScanState {
  std::string text;
  std::size_t pos = 0;
};

namespace {

bool IsHex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}
bool IsAlnum(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u < 0x80) && std::isalnum(u) != 0;
}
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Length of a braced identifier "{8-4-4-4-12}" at `pos`, or 0.
std::size_t MatchIdentifier(const std::string& s, std::size_t pos) {
  static const char kShape[] = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
  const std::size_t n = sizeof kShape - 1;
  if (s.size() - pos < n) {
    return 0;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[pos + i];
    if (kShape[i] == 'x' ? !IsHex(c) : c != kShape[i]) {
      return 0;
    }
  }
  return n;
}

bool MatchWord(const std::string& s, std::size_t pos, const char* word) {
  return s.compare(pos, std::strlen(word), word) == 0;
}

}  // namespace

PermissionParser::PermissionParser(const std::string& text) : text_(text) {}

PermissionParser::~PermissionParser() = default;

int PermissionParser::Scan() {
  if (!state_) {
    // Scanning outside Parse starts at the beginning of the text.
    state_ = std::make_unique<ScanState>();
    state_->text = text_;
  }
  ScanState& st = *state_;
  const std::string& s = st.text;
  while (st.pos < s.size() && IsBlank(s[st.pos])) {
    ++st.pos;
  }
  token_text_.clear();
  if (st.pos >= s.size()) {
    token_ = kEnd;
    return token_;
  }
  // Every rule but "any other character" starts with a distinct character,
  // so the longest match is the rule whose shape fits here, else one
  // character of token 13.
  const std::size_t start = st.pos;
  std::size_t length = 1;
  int token = kOther;
  const char c = s[start];
  if (c == ';') {
    token = kSemicolon;
  } else if (c == '{') {
    if (std::size_t n = MatchIdentifier(s, start); n != 0) {
      token = kIdentifier;
      length = n;
    }
  } else if (c == '@') {
    std::size_t end = start + 1;
    while (end < s.size() && IsAlnum(s[end])) {
      ++end;
    }
    if (end > start + 1) {
      token = kGroup;
      length = end - start;
    }
  } else if (MatchWord(s, start, "true") || MatchWord(s, start, "TRUE")) {
    token = kTrue;
    length = 4;
  } else if (MatchWord(s, start, "false") || MatchWord(s, start, "FALSE")) {
    token = kFalse;
    length = 5;
  } else if (MatchWord(s, start, "LOGGED_IN")) {
    token = kLoggedIn;
    length = 9;
  } else if (c == '!') {
    token = kNot;
  } else if (MatchWord(s, start, "&&")) {
    token = kAnd;
    length = 2;
  } else if (MatchWord(s, start, "||")) {
    token = kOr;
    length = 2;
  } else if (c == '(') {
    token = kLeftParen;
  } else if (c == ')') {
    token = kRightParen;
  }
  st.pos = start + length;
  token_text_ = token == kGroup ? s.substr(start + 1, length - 1) : s.substr(start, length);
  token_ = token;
  return token_;
}

Expression* PermissionParser::Parse() {
  state_ = std::make_unique<ScanState>();
  state_->text = text_;
  depth_ = 0;
  try {
    Scan();
    std::unique_ptr<Expression> tree = ParseExpression();
    state_.reset();
    return tree.release();
  } catch (...) {
    state_.reset();
    throw;
  }
}

std::unique_ptr<Expression> PermissionParser::ParseExpression() {
  // Each nested expression (a parenthesis or the right side of an operator)
  // is one level of recursion here, in evaluation and in deletion.
  if (++depth_ > kMaxDepth) {
    throw tavik::osa::Exception("rule nested too deeply");
  }
  struct DepthGuard {
    int& depth;
    ~DepthGuard() { --depth; }
  } guard{depth_};
  std::unique_ptr<Expression> left = ParseUnary();
  if (token_ != kAnd && token_ != kOr) {
    return left;
  }
  auto op = std::make_unique<Operator>(token_ == kAnd ? Operator::kAnd : Operator::kOr);
  Scan();
  std::unique_ptr<Expression> right = ParseExpression();
  auto tree = std::make_unique<BinaryExpression>(left.get(), op.get(), right.get());
  left.release();
  op.release();
  right.release();
  return tree;
}

std::unique_ptr<Expression> PermissionParser::ParseUnary() {
  if (token_ != kNot) {
    return ParseFactor();
  }
  Scan();
  std::unique_ptr<Expression> operand = ParseFactor();
  auto op = std::make_unique<Operator>(Operator::kNot);
  auto tree = std::make_unique<UnaryExpression>(op.get(), operand.get());
  op.release();
  operand.release();
  return tree;
}

std::unique_ptr<Expression> PermissionParser::ParseFactor() {
  const int token = token_;
  const std::string text = token_text_;
  Scan();
  switch (token) {
    case kIdentifier:
      return std::make_unique<ValueExpression>(_uuid_t(text));
    case kGroup:
      return std::make_unique<ValueExpression>(text);
    case kTrue:
      return std::make_unique<ValueExpression>(true);
    case kFalse:
      return std::make_unique<ValueExpression>(false);
    case kLoggedIn:
      return std::make_unique<LoggedInExpression>();
    case kLeftParen: {
      std::unique_ptr<Expression> inner = ParseExpression();
      if (token_ != kRightParen) {
        throw tavik::osa::Exception("missing right paren");
      }
      Scan();
      return inner;
    }
    case kEnd:
      throw tavik::osa::Exception("unexpected end of rule");
    default:
      throw tavik::osa::Exception("unexpected token %d", token);
  }
}

}  // namespace tavik::gatrol::model
