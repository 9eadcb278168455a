#pragma once

// Writes an element tree as JSON text in one of two layouts.
//
// Write (multi-line, used for IPC payloads): containers open a line per
// member or element, indented with one tab per level:
//   {
//   	"a" : 1,
//   	"b" : [
//   		true,
//   		null
//   	]
//   }
// WriteOneLine (used for JSON setting values): { "a" : 1, "b" : [ true, null ] }
// Empty containers are "{}" and "[]" in both layouts.
//
// Numbers are written with up to 20 significant digits (like printf "%.20g",
// independent of the locale); a number that is not finite has no JSON form
// and is written as null. In strings the quote, the backslash and every
// control character are escaped (\b \f \n \r \t, others as \u00XX); other
// bytes, UTF-8 included, are written as they are.

#include <charconv>
#include <cmath>
#include <ostream>
#include <sstream>
#include <string>

#include "json/elements.h"

namespace json {

class Writer : private ConstVisitor {
 public:
  template <typename ElementT>
  static void Write(const ElementT& element, std::ostream& out) {
    Writer writer(out, true);
    writer.Visit(element);
  }
  static void Write(const UnknownElement& element, std::ostream& out) {
    Writer writer(out, true);
    element.Accept(writer);
  }

  template <typename ElementT>
  static void WriteOneLine(const ElementT& element, std::ostream& out) {
    Writer writer(out, false);
    writer.Visit(element);
  }
  static void WriteOneLine(const UnknownElement& element, std::ostream& out) {
    Writer writer(out, false);
    element.Accept(writer);
  }

  // The same as text.
  template <typename ElementT>
  static std::string ToString(const ElementT& element) {
    std::ostringstream out;
    Write(element, out);
    return out.str();
  }
  template <typename ElementT>
  static std::string ToOneLineString(const ElementT& element) {
    std::ostringstream out;
    WriteOneLine(element, out);
    return out.str();
  }

 private:
  Writer(std::ostream& out, bool multi_line) : out_(out), multi_line_(multi_line) {}

  void Visit(const Array& array) override {
    if (array.Empty()) {
      out_ << "[]";
      return;
    }
    Open('[');
    for (auto it = array.Begin(); it != array.End(); ++it) {
      if (it != array.Begin())
        Separate();
      Indent();
      it->Accept(*this);
    }
    Close(']');
  }

  void Visit(const Object& object) override {
    if (object.Empty()) {
      out_ << "{}";
      return;
    }
    Open('{');
    for (auto it = object.Begin(); it != object.End(); ++it) {
      if (it != object.Begin())
        Separate();
      Indent();
      WriteString(it->name);
      out_ << " : ";
      it->element.Accept(*this);
    }
    Close('}');
  }

  void Visit(const Number& number) override {
    const double value = number.Value();
    if (!std::isfinite(value)) {
      out_ << "null";
      return;
    }
    char buffer[64];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 20);
    out_.write(buffer, result.ptr - buffer);
  }

  void Visit(const String& string) override { WriteString(string.Value()); }
  void Visit(const Boolean& boolean) override { out_ << (boolean.Value() ? "true" : "false"); }
  void Visit(const Null&) override { out_ << "null"; }

  void Open(char bracket) {
    out_ << bracket;
    if (multi_line_) {
      out_ << '\n';
      ++depth_;
    } else {
      out_ << ' ';
    }
  }
  void Separate() { out_ << (multi_line_ ? ",\n" : ", "); }
  void Indent() {
    if (multi_line_)
      out_ << std::string(depth_, '\t');
  }
  void Close(char bracket) {
    if (multi_line_) {
      --depth_;
      out_ << '\n' << std::string(depth_, '\t');
    } else {
      out_ << ' ';
    }
    out_ << bracket;
  }

  void WriteString(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size() + 2);
    escaped += '"';
    for (char c : text) {
      switch (c) {
        case '"':
          escaped += "\\\"";
          break;
        case '\\':
          escaped += "\\\\";
          break;
        case '\b':
          escaped += "\\b";
          break;
        case '\f':
          escaped += "\\f";
          break;
        case '\n':
          escaped += "\\n";
          break;
        case '\r':
          escaped += "\\r";
          break;
        case '\t':
          escaped += "\\t";
          break;
        default: {
          const auto byte = static_cast<unsigned char>(c);
          if (byte < 0x20 || byte == 0x7f) {
            escaped += "\\u00";
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0xf];
          } else {
            escaped += c;
          }
        }
      }
    }
    escaped += '"';
    out_ << escaped;
  }

  std::ostream& out_;
  bool multi_line_;
  unsigned depth_ = 0;
};

}  // namespace json
