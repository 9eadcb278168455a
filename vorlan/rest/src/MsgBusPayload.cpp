#include "tavik/vorlan/rest/MsgBusPayload.h"

#include <cmath>
#include <limits>
#include <sstream>

#include "json/reader.h"
#include "tavik/msgbus/MsgBusMsg.h"

namespace tavik::vorlan::rest {

namespace {

using Kind = json::UnknownElement::Kind;
using Argument = MsgBusPayload::Argument;

constexpr double kTolerance = 0.000001;

// Strings go on the bus up to their first NUL: one that holds a NUL would
// arrive cut short.
bool ToText(const json::UnknownElement& element, std::string& out) {
  if (element.GetKind() != Kind::kString)
    return false;
  const std::string& text = static_cast<const json::String&>(element).Value();
  if (text.find('\0') != std::string::npos)
    return false;
  out = text;
  return true;
}

bool ToDouble(const json::UnknownElement& element, double& out) {
  if (element.GetKind() != Kind::kNumber)
    return false;
  out = static_cast<const json::Number&>(element).Value();
  return true;
}

bool ToBool(const json::UnknownElement& element, bool& out) {
  if (element.GetKind() != Kind::kBoolean)
    return false;
  out = static_cast<const json::Boolean&>(element).Value();
  return true;
}

bool ToInt(const json::UnknownElement& element, int32_t& out) {
  double value = 0;
  return ToDouble(element, value) && MsgBusPayload::ToInt32(value, out);
}

bool ToUint(const json::UnknownElement& element, uint32_t& out) {
  double value = 0;
  return ToDouble(element, value) && MsgBusPayload::ToUint32(value, out);
}

// Every element through `convert` into a list of T.
template <class List, class T>
bool ToList(const json::Array& array, bool (*convert)(const json::UnknownElement&, T&),
            Argument& out) {
  List list;
  for (const json::UnknownElement& element : array) {
    T value{};
    if (!convert(element, value))
      return false;
    list.push_back(value);
  }
  out = std::move(list);
  return true;
}

// A single value or an array of one type.
template <class T, class List>
bool ToTyped(const json::UnknownElement& value, bool (*convert)(const json::UnknownElement&, T&),
             Argument& out) {
  if (value.GetKind() == Kind::kArray)
    return ToList<List, T>(static_cast<const json::Array&>(value), convert, out);
  T single{};
  if (!convert(value, single))
    return false;
  out = std::move(single);
  return true;
}

// {"type": name, "value": value}, nothing else.
bool ToTypedArgument(const json::Object& object, Argument& out) {
  if (object.Size() != 2)
    return false;
  const auto type_member = object.Find("type");
  const auto value_member = object.Find("value");
  if (type_member == object.End() || value_member == object.End())
    return false;
  std::string type;
  if (!ToText(type_member->element, type) || type.empty())
    return false;
  const json::UnknownElement& value = value_member->element;
  if (type == "int32")
    return ToTyped<int32_t, std::vector<int32_t>>(value, &ToInt, out);
  if (type == "uint32")
    return ToTyped<uint32_t, std::vector<uint32_t>>(value, &ToUint, out);
  if (type == "double")
    return ToTyped<double, std::vector<double>>(value, &ToDouble, out);
  if (type == "boolean")
    return ToTyped<bool, std::deque<bool>>(value, &ToBool, out);
  if (type == "string")
    return ToTyped<std::string, std::vector<std::string>>(value, &ToText, out);
  return false;
}

// An array typed by its first element.
bool ToPlainArray(const json::Array& array, Argument& out) {
  if (array.Empty()) {
    out = std::vector<double>();
    return true;
  }
  switch (array[std::size_t{0}].GetKind()) {
    case Kind::kNumber:
      return ToList<std::vector<double>, double>(array, &ToDouble, out);
    case Kind::kString:
      return ToList<std::vector<std::string>, std::string>(array, &ToText, out);
    case Kind::kBoolean:
      return ToList<std::deque<bool>, bool>(array, &ToBool, out);
    default:
      return false;
  }
}

bool ToArgument(const json::UnknownElement& element, Argument& out) {
  switch (element.GetKind()) {
    case Kind::kBoolean:
      out = static_cast<const json::Boolean&>(element).Value();
      return true;
    case Kind::kNumber:
      out = static_cast<const json::Number&>(element).Value();
      return true;
    case Kind::kString: {
      std::string text;
      if (!ToText(element, text))
        return false;
      out = std::move(text);
      return true;
    }
    case Kind::kArray:
      return ToPlainArray(static_cast<const json::Array&>(element), out);
    case Kind::kObject:
      return ToTypedArgument(static_cast<const json::Object&>(element), out);
    case Kind::kNull:
      return false;
  }
  return false;
}

}  // namespace

bool MsgBusPayload::ToInt32(double value, int32_t& out) {
  if (!std::isfinite(value))
    return false;
  const double whole = std::round(value);
  if (std::fabs(value - whole) > kTolerance || whole < std::numeric_limits<int32_t>::min() ||
      whole > std::numeric_limits<int32_t>::max())
    return false;
  out = static_cast<int32_t>(whole);
  return true;
}

bool MsgBusPayload::ToUint32(double value, uint32_t& out) {
  if (!std::isfinite(value) || value < 0)
    return false;
  const double whole = std::trunc(value + 0.5);
  if (std::fabs(value - whole) > kTolerance || whole > std::numeric_limits<uint32_t>::max())
    return false;
  out = static_cast<uint32_t>(whole);
  return true;
}

bool MsgBusPayload::Parse(const std::string& payload, std::vector<Argument>& out) {
  json::Array array;
  try {
    std::istringstream in(payload);
    json::Reader::Read(array, in);
  } catch (const json::Exception&) {
    return false;
  }
  std::vector<Argument> arguments;
  arguments.reserve(array.Size());
  for (const json::UnknownElement& element : array) {
    Argument argument;
    if (!ToArgument(element, argument))
      return false;
    arguments.push_back(std::move(argument));
  }
  out = std::move(arguments);
  return true;
}

void MsgBusPayload::Append(const std::vector<Argument>& arguments, msgbus::MsgBusMsg& msg) {
  for (const Argument& argument : arguments)
    std::visit([&msg](const auto& value) { msg << value; }, argument);
}

}  // namespace tavik::vorlan::rest
