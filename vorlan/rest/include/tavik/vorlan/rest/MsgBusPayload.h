#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <variant>
#include <vector>

namespace tavik::msgbus {
class MsgBusMsg;
}  // namespace tavik::msgbus

namespace tavik::vorlan::rest {

// The arguments of a bridged bus call, read from the JSON array a client
// sends: true/false a boolean, a number a double, a string a string, an array
// of numbers, strings or booleans an array of that type (an empty array one
// of double), and {"type": T, "value": V} a typed value or array of T among
// "int32", "uint32", "double", "boolean" and "string". Integers must lie
// within 0.000001 of a whole number of their type. Null, objects of another
// form, nested and mixed arrays, and strings holding a NUL character (which
// the bus cannot carry) are refused. Pure functions; any thread.
class MsgBusPayload {
 public:
  using Argument = std::variant<bool, double, std::string, int32_t, uint32_t, std::deque<bool>,
                                std::vector<double>, std::vector<std::string>, std::vector<int32_t>,
                                std::vector<uint32_t>>;

  // The arguments of `payload` in order; false (and `out` unchanged) when it
  // is not a JSON array or one of its elements is refused.
  static bool Parse(const std::string& payload, std::vector<Argument>& out);
  // Appends the arguments to `msg` in order; throws what the message throws.
  static void Append(const std::vector<Argument>& arguments, msgbus::MsgBusMsg& msg);

  // The typed conversions, shared with the tests.
  static bool ToInt32(double value, int32_t& out);
  static bool ToUint32(double value, uint32_t& out);
};

}  // namespace tavik::vorlan::rest
