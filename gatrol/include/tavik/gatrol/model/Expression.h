#pragma once

#include <ostream>
#include <string>

#include "tavik/gatrol/model/Uuid.h"

namespace tavik::gatrol::model {

class User;

// "&&", "||" or "!" in a permission expression.
class Operator {
 public:
  enum OperatorType { kAnd = 0, kOr = 1, kNot = 2 };

  explicit Operator(OperatorType type) : type_(type) {}
  virtual ~Operator() = default;
  // A new operator of the same type; the caller owns it.
  virtual Operator* Clone() const;
  // "[op &&]", "[op ||]", "[op !]", or "[op UNKNOWN]" for another value.
  virtual std::ostream& Write(std::ostream& out) const;
  OperatorType GetType() const { return type_; }

 private:
  OperatorType type_;
};

std::ostream& operator<<(std::ostream& out, const Operator& op);

// A node of a permission expression tree. A tree is owned by whoever received
// it from PermissionParser::Parse or Clone and is deleted from its root.
// Evaluation only reads the tree: one tree may be evaluated by several
// threads at once.
class Expression {
 public:
  virtual ~Expression() = default;
  // The expression's value for `user`; null stands for no user. Throws
  // tavik::osa::Exception for an operator or value kind outside the
  // language (trees from the parser never hold one).
  virtual bool Evaluate(const User* user) const = 0;
  // A deep copy; the caller owns it.
  virtual Expression* Clone() const = 0;
  // The bracketed diagnostic text of the tree.
  virtual std::ostream& Write(std::ostream& out) const = 0;
};

std::ostream& operator<<(std::ostream& out, const Expression& e);

// left op right, for "&&" and "||". Owns all three parts.
class BinaryExpression : public Expression {
 public:
  BinaryExpression(Expression* left, Operator* op, Expression* right);
  ~BinaryExpression() override;
  BinaryExpression(const BinaryExpression&) = delete;
  BinaryExpression& operator=(const BinaryExpression&) = delete;
  bool Evaluate(const User* user) const override;
  Expression* Clone() const override;
  std::ostream& Write(std::ostream& out) const override;

 private:
  Expression* left_;
  Operator* op_;
  Expression* right_;
};

// op operand, for "!". Owns both parts.
class UnaryExpression : public Expression {
 public:
  UnaryExpression(Operator* op, Expression* operand);
  ~UnaryExpression() override;
  UnaryExpression(const UnaryExpression&) = delete;
  UnaryExpression& operator=(const UnaryExpression&) = delete;
  bool Evaluate(const User* user) const override;
  Expression* Clone() const override;
  std::ostream& Write(std::ostream& out) const override;

 private:
  Operator* op_;
  Expression* operand_;
};

// A permission identifier, a boolean constant or a group name.
class ValueExpression : public Expression {
 public:
  enum Kind { kIdentifier = 0, kBoolean = 1, kGroupName = 2 };

  explicit ValueExpression(const _uuid_t& id);
  explicit ValueExpression(const std::string& group);
  // A group name (without this, a literal would pick the boolean form).
  explicit ValueExpression(const char* group) : ValueExpression(std::string(group)) {}
  explicit ValueExpression(bool value);
  bool Evaluate(const User* user) const override;
  Expression* Clone() const override;
  std::ostream& Write(std::ostream& out) const override;

 private:
  Kind kind_;
  _uuid_t id_;
  std::string group_;
  bool value_ = false;
};

// True for any user but the anonymous account.
class LoggedInExpression : public Expression {
 public:
  bool Evaluate(const User* user) const override;
  Expression* Clone() const override;
  std::ostream& Write(std::ostream& out) const override;
};

}  // namespace tavik::gatrol::model
