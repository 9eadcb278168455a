#pragma once

#include <string>

#include "json/elements.h"

namespace tavik::core {

// Conversions of JSON elements. Static operations only; any thread.
class JsonUtils {
 public:
  // The nearest integer, halves away from zero; saturates at the int range
  // (NaN gives 0).
  static int AsInt(const json::Number& number);
  // The value plus 0.5 truncated toward zero as a 32-bit signed integer
  // (saturating; NaN gives 0), returned as unsigned.
  static unsigned AsUnsigned(const json::Number& number);
  static double AsDouble(const json::Number& number);
  static std::string AsString(const json::String& string);
  static bool AsBool(const json::Boolean& boolean);

  // Tells the kind of a visited element and, for a scalar, its value. A visit
  // sets the kind and that one value and leaves the others as they were;
  // containers are not descended into.
  class ConstVisitor : public json::ConstVisitor {
   public:
    enum Kind {
      kNone = 0,
      kBoolean = 1,
      kNumber = 2,
      kString = 3,
      kArray = 4,
      kObject = 5,
      kNull = 6,
    };

    ConstVisitor();
    ~ConstVisitor() override;

    void Visit(const json::Array& array) override;
    void Visit(const json::Object& object) override;
    void Visit(const json::Number& number) override;
    void Visit(const json::String& string) override;
    void Visit(const json::Boolean& boolean) override;
    void Visit(const json::Null& null) override;

    std::string String() const { return string_value; }

    int kind;
    bool bool_value;
    double number_value;
    std::string string_value;
  };
};

}  // namespace tavik::core
