#include "tavik/core/JsonUtils.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace tavik::core {
namespace {

// Truncates toward zero into the int32 range; NaN gives 0.
int32_t SaturatingTruncate(double value) {
  if (std::isnan(value)) {
    return 0;
  }
  if (value >= 2147483647.0) {
    return std::numeric_limits<int32_t>::max();
  }
  if (value <= -2147483648.0) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(value);
}

}  // namespace

int JsonUtils::AsInt(const json::Number& number) {
  const double value = number.Value();
  return SaturatingTruncate(value < 0 ? value - 0.5 : value + 0.5);
}

unsigned JsonUtils::AsUnsigned(const json::Number& number) {
  return static_cast<unsigned>(SaturatingTruncate(number.Value() + 0.5));
}

double JsonUtils::AsDouble(const json::Number& number) {
  return number.Value();
}

std::string JsonUtils::AsString(const json::String& string) {
  return string.Value();
}

bool JsonUtils::AsBool(const json::Boolean& boolean) {
  return boolean.Value();
}

JsonUtils::ConstVisitor::ConstVisitor()
    : kind(kNone), bool_value(false), number_value(0.0), string_value() {}

JsonUtils::ConstVisitor::~ConstVisitor() = default;

void JsonUtils::ConstVisitor::Visit(const json::Array& /*array*/) {
  kind = kArray;
}

void JsonUtils::ConstVisitor::Visit(const json::Object& /*object*/) {
  kind = kObject;
}

void JsonUtils::ConstVisitor::Visit(const json::Number& number) {
  kind = kNumber;
  number_value = number.Value();
}

void JsonUtils::ConstVisitor::Visit(const json::String& string) {
  kind = kString;
  string_value = string.Value();
}

void JsonUtils::ConstVisitor::Visit(const json::Boolean& boolean) {
  kind = kBoolean;
  bool_value = boolean.Value();
}

void JsonUtils::ConstVisitor::Visit(const json::Null& /*null*/) {
  kind = kNull;
}

}  // namespace tavik::core
