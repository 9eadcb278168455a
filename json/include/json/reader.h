#pragma once

// Reads one JSON text from a stream into an element tree.
//
// The whole rest of the stream must be that one value: anything but white
// space after it is refused. Numbers become doubles; a number beyond the range
// of a double, a duplicate member name, a control character inside a string
// and text that is not UTF-8 are refused, and so is nesting of objects and
// arrays deeper than kMaxDepth levels (the element tree, its destructor and
// the writer recurse once per level). Failures throw Reader::ScanException
// (a malformed token) or Reader::ParseException (tokens in a wrong order, or a
// value of another kind than asked for), both json::Exception.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "json/elements.h"

namespace json {

class Reader {
 public:
  static constexpr std::size_t kMaxDepth = 512;

  // Where a failure was found; lines and columns count from 0.
  struct Location {
    unsigned m_nLine = 0;
    unsigned m_nLineOffset = 0;
    unsigned m_nDocOffset = 0;
  };

  class ScanException : public Exception {
   public:
    ScanException(const std::string& message, const Location& where)
        : Exception(message), m_locError(where) {}
    Location m_locError;
  };

  class ParseException : public Exception {
   public:
    ParseException(const std::string& message, const Location& begin, const Location& end)
        : Exception(message), m_locTokenBegin(begin), m_locTokenEnd(end) {}
    Location m_locTokenBegin;
    Location m_locTokenEnd;
  };

  static void Read(UnknownElement& element, std::istream& in) { ReadAny(element, in); }
  static void Read(Object& object, std::istream& in) { ReadAs(object, in, "an object"); }
  static void Read(Array& array, std::istream& in) { ReadAs(array, in, "an array"); }
  static void Read(Number& number, std::istream& in) { ReadAs(number, in, "a number"); }
  static void Read(String& string, std::istream& in) { ReadAs(string, in, "a string"); }
  static void Read(Boolean& boolean, std::istream& in) { ReadAs(boolean, in, "a boolean"); }
  static void Read(Null& null, std::istream& in) { ReadAs(null, in, "null"); }

 private:
  // Builds the tree from the parser's events. Containers only grow at their
  // end, so pointers to the elements on the stack stay valid.
  class Builder {
   public:
    explicit Builder(UnknownElement& root) : root_(root) {}

    bool null() { return Put(Null()); }
    bool boolean(bool value) { return Put(Boolean(value)); }
    bool number_integer(std::int64_t value) { return Put(Number(static_cast<double>(value))); }
    bool number_unsigned(std::uint64_t value) { return Put(Number(static_cast<double>(value))); }
    bool number_float(double value, const std::string&) { return Put(Number(value)); }
    bool string(std::string& value) { return Put(String(std::move(value))); }
    bool binary(std::vector<std::uint8_t>&) { return false; }
    bool start_object(std::size_t) {
      if (TooDeep())
        return false;
      UnknownElement& slot = Slot();
      slot = Object();
      stack_.push_back(&slot);
      return true;
    }
    bool key(std::string& name) {
      Object& object = *stack_.back();
      if (object.Find(name) != object.End()) {
        duplicate_ = name;
        return false;
      }
      pending_ = &object.Insert(Object::Member(name))->element;
      return true;
    }
    bool end_object() {
      stack_.pop_back();
      return true;
    }
    bool start_array(std::size_t) {
      if (TooDeep())
        return false;
      UnknownElement& slot = Slot();
      slot = Array();
      stack_.push_back(&slot);
      return true;
    }
    bool end_array() {
      stack_.pop_back();
      return true;
    }
    bool parse_error(std::size_t position, const std::string& last_token,
                     const nlohmann::detail::exception& error) {
      position_ = position;
      last_token_ = last_token;
      message_ = error.what();
      return false;
    }

    std::size_t position_ = 0;
    std::string last_token_;
    std::string message_;
    std::string duplicate_;
    bool too_deep_ = false;

   private:
    bool TooDeep() {
      too_deep_ = stack_.size() >= kMaxDepth;
      return too_deep_;
    }
    UnknownElement& Slot() {
      if (stack_.empty())
        return root_;
      UnknownElement& top = *stack_.back();
      if (top.GetKind() == UnknownElement::Kind::kArray) {
        Array& array = top;
        return *array.Insert(UnknownElement());
      }
      return *pending_;
    }
    template <typename T>
    bool Put(T&& value) {
      Slot() = UnknownElement(std::forward<T>(value));
      return true;
    }

    UnknownElement& root_;
    std::vector<UnknownElement*> stack_;
    UnknownElement* pending_ = nullptr;
  };

  static void ReadAny(UnknownElement& element, std::istream& in) {
    UnknownElement result;
    Builder builder(result);
    bool ok = false;
    try {
      ok = nlohmann::json::sax_parse(in, &builder);
    } catch (const nlohmann::json::exception& e) {
      throw ParseException(std::string("JSON read failed: ") + e.what(), Location(), Location());
    }
    if (!ok) {
      Location where;
      where.m_nDocOffset = static_cast<unsigned>(builder.position_);
      if (builder.too_deep_) {
        throw ParseException("Nesting deeper than " + std::to_string(kMaxDepth) + " levels", where,
                             where);
      }
      if (!builder.duplicate_.empty() || builder.message_.empty()) {
        throw ParseException("Duplicate object member token: " + builder.duplicate_, where, where);
      }
      // The parser tells malformed tokens ("invalid literal", "invalid
      // string", "invalid number", "ill-formed UTF-8") from misplaced ones.
      if (builder.message_.find("- invalid ") != std::string::npos ||
          builder.message_.find("ill-formed") != std::string::npos) {
        throw ScanException(builder.message_, where);
      }
      throw ParseException(builder.message_, where, where);
    }
    element = std::move(result);
  }

  template <typename T>
  static void ReadAs(T& out, std::istream& in, const char* what) {
    UnknownElement element;
    ReadAny(element, in);
    const UnknownElement& as_const = element;
    try {
      as_const.CastTo<T>();
    } catch (const Exception&) {
      throw ParseException(std::string("Expected ") + what, Location(), Location());
    }
    out = std::move(element.ConvertTo<T>());
  }
};

}  // namespace json
