#include "tavik/gatrol/model/Expression.h"

#include <memory>

#include "tavik/gatrol/model/User.h"
#include "tavik/osa/Exception.h"

namespace tavik::gatrol::model {

Operator* Operator::Clone() const {
  return new Operator(type_);
}

std::ostream& Operator::Write(std::ostream& out) const {
  out << "[op ";
  switch (type_) {
    case kAnd:
      out << "&&";
      break;
    case kOr:
      out << "||";
      break;
    case kNot:
      out << "!";
      break;
    default:
      out << "UNKNOWN";
      break;
  }
  return out << "]";
}

std::ostream& operator<<(std::ostream& out, const Operator& op) {
  return op.Write(out);
}

std::ostream& operator<<(std::ostream& out, const Expression& e) {
  return e.Write(out);
}

BinaryExpression::BinaryExpression(Expression* left, Operator* op, Expression* right)
    : left_(left), op_(op), right_(right) {}

BinaryExpression::~BinaryExpression() {
  delete left_;
  delete op_;
  delete right_;
}

bool BinaryExpression::Evaluate(const User* user) const {
  switch (op_->GetType()) {
    case Operator::kAnd:
      return left_->Evaluate(user) && right_->Evaluate(user);
    case Operator::kOr:
      return left_->Evaluate(user) || right_->Evaluate(user);
    default:
      throw tavik::osa::Exception("unknown operator %d", static_cast<int>(op_->GetType()));
  }
}

Expression* BinaryExpression::Clone() const {
  std::unique_ptr<Expression> left(left_->Clone());
  std::unique_ptr<Operator> op(op_->Clone());
  std::unique_ptr<Expression> right(right_->Clone());
  auto* copy = new BinaryExpression(left.get(), op.get(), right.get());
  left.release();
  op.release();
  right.release();
  return copy;
}

std::ostream& BinaryExpression::Write(std::ostream& out) const {
  out << "[bin ";
  left_->Write(out);
  op_->Write(out);
  right_->Write(out);
  return out << "]";
}

UnaryExpression::UnaryExpression(Operator* op, Expression* operand) : op_(op), operand_(operand) {}

UnaryExpression::~UnaryExpression() {
  delete op_;
  delete operand_;
}

bool UnaryExpression::Evaluate(const User* user) const {
  if (op_->GetType() != Operator::kNot) {
    throw tavik::osa::Exception("unknown operator %d", static_cast<int>(op_->GetType()));
  }
  return !operand_->Evaluate(user);
}

Expression* UnaryExpression::Clone() const {
  std::unique_ptr<Operator> op(op_->Clone());
  std::unique_ptr<Expression> operand(operand_->Clone());
  auto* copy = new UnaryExpression(op.get(), operand.get());
  op.release();
  operand.release();
  return copy;
}

std::ostream& UnaryExpression::Write(std::ostream& out) const {
  out << "[unary ";
  op_->Write(out);
  operand_->Write(out);
  return out << "]";
}

ValueExpression::ValueExpression(const _uuid_t& id) : kind_(kIdentifier), id_(id) {}

ValueExpression::ValueExpression(const std::string& group) : kind_(kGroupName), group_(group) {}

ValueExpression::ValueExpression(bool value) : kind_(kBoolean), value_(value) {}

namespace {

// The group bits that a group name in a rule accepts: the named groups nest.
unsigned AcceptedGroupBits(const std::string& name) {
  if (name == "admins")
    return 1;
  if (name == "managers")
    return 1 | 2;
  if (name == "operators")
    return 1 | 2 | 4;
  if (name == "viewers")
    return 1 | 2 | 4 | 8;
  return 0;
}

}  // namespace

bool ValueExpression::Evaluate(const User* user) const {
  switch (kind_) {
    case kBoolean:
      return value_;
    case kIdentifier:
      return user != nullptr && user->HasPermission(id_);
    case kGroupName:
      return user != nullptr &&
             (AcceptedGroupBits(group_) & static_cast<unsigned>(user->GetGroup())) != 0;
    default:
      throw tavik::osa::Exception("unknown value type = %d", static_cast<int>(kind_));
  }
}

Expression* ValueExpression::Clone() const {
  return new ValueExpression(*this);
}

std::ostream& ValueExpression::Write(std::ostream& out) const {
  out << "[value ";
  switch (kind_) {
    case kBoolean:
      out << "(bool=" << value_ << ")";
      break;
    case kGroupName:
      out << "(group=" << group_ << ")";
      break;
    case kIdentifier:
      out << "(uuid=" << id_.ToString(_uuid_t::kBraced) << ")";
      break;
    default:
      out << "(UNKNOWN)";
      break;
  }
  return out << "]";
}

bool LoggedInExpression::Evaluate(const User* user) const {
  return user != nullptr && !user->IsAnonymous();
}

Expression* LoggedInExpression::Clone() const {
  return new LoggedInExpression();
}

std::ostream& LoggedInExpression::Write(std::ostream& out) const {
  return out << "[LOGGED_IN]";
}

}  // namespace tavik::gatrol::model
