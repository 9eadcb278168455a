#pragma once

// Member reads and writes used by the generated IPC API, so that the code
// emitted per interface stays a list of calls.
//
// Strict reads use the constant lookups of the JSON library: a missing member
// throws json::Exception("Object member not found: <name>"), one of another
// kind json::Exception("Bad cast"). Lenient reads give 0, false, the empty
// string or an empty array instead. Numbers go to unsigned int and int
// truncated toward zero and held to the type's range.

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "json/elements.h"
#include "vmark/interfaces/ApiHelpers.h"

namespace vmark::api::gen {

// The element of the member, or nullptr when it is missing or of another kind.
inline const json::UnknownElement* Find(const json::Object& object, const char* name,
                                        json::UnknownElement::Kind kind) {
  auto it = object.Find(name);
  if (it == object.end() || it->element.GetKind() != kind)
    return nullptr;
  return &it->element;
}

inline double ReadNumber(const json::Object& object, const char* name) {
  return static_cast<const json::Number&>(object[name]).Value();
}
inline unsigned int ReadU(const json::Object& object, const char* name) {
  return vmarkApiNumberToUint(ReadNumber(object, name));
}
inline int ReadI(const json::Object& object, const char* name) {
  return vmarkApiNumberToInt(ReadNumber(object, name));
}
inline double ReadD(const json::Object& object, const char* name) {
  return ReadNumber(object, name);
}
inline unsigned char ReadB(const json::Object& object, const char* name) {
  return static_cast<const json::Boolean&>(object[name]).Value() ? 1 : 0;
}
inline const std::string& ReadS(const json::Object& object, const char* name) {
  return static_cast<const json::String&>(object[name]).Value();
}
inline const json::Array& ReadA(const json::Object& object, const char* name) {
  return static_cast<const json::Array&>(object[name]);
}

inline double ReadNumberLenient(const json::Object& object, const char* name) {
  const auto* element = Find(object, name, json::UnknownElement::Kind::kNumber);
  return element != nullptr ? static_cast<const json::Number&>(*element).Value() : 0.0;
}
inline unsigned int ReadULenient(const json::Object& object, const char* name) {
  return vmarkApiNumberToUint(ReadNumberLenient(object, name));
}
inline int ReadILenient(const json::Object& object, const char* name) {
  return vmarkApiNumberToInt(ReadNumberLenient(object, name));
}
inline double ReadDLenient(const json::Object& object, const char* name) {
  return ReadNumberLenient(object, name);
}
inline unsigned char ReadBLenient(const json::Object& object, const char* name) {
  const auto* element = Find(object, name, json::UnknownElement::Kind::kBoolean);
  return element != nullptr && static_cast<const json::Boolean&>(*element).Value() ? 1 : 0;
}
inline const std::string& ReadSLenient(const json::Object& object, const char* name) {
  static const std::string kEmpty;
  const auto* element = Find(object, name, json::UnknownElement::Kind::kString);
  return element != nullptr ? static_cast<const json::String&>(*element).Value() : kEmpty;
}
inline const json::Array& ReadALenient(const json::Object& object, const char* name) {
  static const json::Array kEmpty;
  const auto* element = Find(object, name, json::UnknownElement::Kind::kArray);
  return element != nullptr ? static_cast<const json::Array&>(*element) : kEmpty;
}

// True when text is well-formed UTF-8 (no overlong forms, surrogates or code
// points above U+10FFFF). Text that is not would make the receiving side's
// JSON reader refuse the whole message, so the generated code refuses it
// before anything is sent.
inline bool ValidUtf8(const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    const unsigned char lead = *p;
    int extra = 0;
    unsigned int low = 0x80;
    unsigned int high = 0xBF;
    if (lead < 0x80) {
      ++p;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      if (lead == 0xE0)
        low = 0xA0;  // overlong
      else if (lead == 0xED)
        high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      if (lead == 0xF0)
        low = 0x90;  // overlong
      else if (lead == 0xF4)
        high = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    ++p;
    for (int i = 0; i < extra; ++i, ++p) {
      if (*p < low || *p > high)
        return false;
      low = 0x80;
      high = 0xBF;
    }
  }
  return true;
}

// Every entry of a NULL-terminated string list (which must not be NULL).
inline bool ValidUtf8List(char* const* list) {
  for (char* const* slot = list; *slot != nullptr; ++slot) {
    if (!ValidUtf8(*slot))
      return false;
  }
  return true;
}

// A heap copy for the flat API (freed with free); throws std::bad_alloc.
inline char* Dup(const std::string& text) {
  char* copy = strdup(text.c_str());
  if (copy == nullptr)
    throw std::bad_alloc();
  return copy;
}

inline void PutU(json::Object& object, const char* name, unsigned int value) {
  object[name] = json::Number(static_cast<double>(value));
}
inline void PutI(json::Object& object, const char* name, int value) {
  object[name] = json::Number(static_cast<double>(value));
}
inline void PutD(json::Object& object, const char* name, double value) {
  object[name] = json::Number(value);
}
inline void PutB(json::Object& object, const char* name, unsigned char value) {
  object[name] = json::Boolean(value != 0);
}
inline void PutS(json::Object& object, const char* name, const char* value) {
  object[name] = json::String(std::string(value));
}

// A value list as a JSON array of its elements up to the NULL entry.
template <typename T>
void PutList(json::Object& object, const char* name, T* const* list) {
  json::Array array;
  for (T* const* slot = list; *slot != nullptr; ++slot) {
    if constexpr (std::is_same_v<T, char>)
      array.Insert(json::String(std::string(*slot)));
    else if constexpr (std::is_same_v<T, unsigned char>)
      array.Insert(json::Boolean(**slot != 0));
    else
      array.Insert(json::Number(static_cast<double>(**slot)));
  }
  object[name] = array;
}

// Frees a heap string on scope exit unless released.
class OwnedText {
 public:
  OwnedText() = default;
  ~OwnedText() { std::free(text_); }
  OwnedText(const OwnedText&) = delete;
  OwnedText& operator=(const OwnedText&) = delete;
  char** place() { return &text_; }
  char* get() const { return text_; }
  char* release() {
    char* text = text_;
    text_ = nullptr;
    return text;
  }

 private:
  char* text_ = nullptr;
};

}  // namespace vmark::api::gen
