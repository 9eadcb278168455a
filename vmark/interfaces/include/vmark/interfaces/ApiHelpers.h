#pragma once

// Helpers shared by the generated IPC API of every interface: an owner for the
// NULL-terminated value lists of the flat API, the conversion of a JSON array
// into such a list, the one-line text of a list, and the exception services
// throw when an API call fails.
//
// Element types: unsigned char (bool), unsigned int, int, double and char
// (strings). Nothing here logs or locks; every function works on the caller's
// data only.

#include <cstdlib>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "json/elements.h"
#include "vmark/core/Interfaces.h"  // the element conversions of bool and string lists
#include "vmark/core/Status.h"

// Numbers to unsigned int and int: truncated toward zero and held to the
// type's range (NaN gives 0), so that no peer's value is out of range.
inline unsigned int vmarkApiNumberToUint(double value) {
  if (!(value > 0))
    return 0;
  if (value >= 4294967295.0)
    return std::numeric_limits<unsigned int>::max();
  return static_cast<unsigned int>(value);
}

inline int vmarkApiNumberToInt(double value) {
  if (value != value)
    return 0;
  if (value <= -2147483648.0)
    return std::numeric_limits<int>::min();
  if (value >= 2147483647.0)
    return std::numeric_limits<int>::max();
  return static_cast<int>(value);
}

// One number element into a new block stored in *value (stored before the
// element is read, so that a list being built always owns it). 2 when the
// block cannot be allocated; an element that is not a number throws
// json::Exception.
template <typename T>
requires(std::is_same_v<T, unsigned int> || std::is_same_v<T, int> ||
         std::is_same_v<T, double>) vmark_core_status
    convertJsonToValue(const json::UnknownElement& element, T** value) {
  T* block = static_cast<T*>(std::malloc(sizeof(T)));
  *value = block;
  if (block == nullptr)
    return VMARK_CORE_STATUS_ALLOC_FAILED;
  const double number = static_cast<const json::Number&>(element).Value();
  if constexpr (std::is_same_v<T, unsigned int>)
    *block = vmarkApiNumberToUint(number);
  else if constexpr (std::is_same_v<T, int>)
    *block = vmarkApiNumberToInt(number);
  else
    *block = number;
  return VMARK_CORE_STATUS_NO_ERROR;
}

namespace vmark::lib {

// Owns one value list (elements and pointer array from the C heap). Not
// copyable. One owner, one thread.
template <typename T>
class cScopedPointerList {
 public:
  explicit cScopedPointerList(T** list = nullptr) : list_(list) {}
  ~cScopedPointerList() { freeList(); }
  cScopedPointerList(const cScopedPointerList&) = delete;
  cScopedPointerList& operator=(const cScopedPointerList&) = delete;

  T** get() const { return list_; }
  // No bounds check: the caller stops at the NULL entry.
  T* operator[](int index) const { return list_[index]; }
  // Releases the owned list and hands out the place of the list pointer, so
  // that a function can store a new list into it.
  T*** getPointer() {
    freeList();
    return &list_;
  }
  // Hands the list to the caller, who frees it from then on.
  T** release() {
    T** list = list_;
    list_ = nullptr;
    return list;
  }
  void freeList() {
    _vmark_core_free_array(list_);
    list_ = nullptr;
  }

 private:
  T** list_;
};

}  // namespace vmark::lib

// Builds a new list from a JSON array into *place. 1 when *place already
// holds a list (left alone) or the array is empty; 2 when memory runs out;
// else the element conversion's status. Nothing stays allocated after a
// failure, also when an element of another kind throws json::Exception.
template <typename T>
vmark_core_status convertJsonArrayToList(const json::Array& array, T*** place) {
  if (*place != nullptr || array.Empty())
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  T** list = nullptr;
  _vmark_core_alloc_array<T>(static_cast<unsigned int>(array.Size()), &list, false);
  if (list == nullptr)
    return VMARK_CORE_STATUS_ALLOC_FAILED;
  try {
    std::size_t slot = 0;
    for (const json::UnknownElement& element : array) {
      const vmark_core_status status = convertJsonToValue(element, &list[slot]);
      if (status != VMARK_CORE_STATUS_NO_ERROR) {
        if (list[slot] != nullptr)
          ++slot;  // a block stored before the failure belongs to the list
        list[slot] = nullptr;
        _vmark_core_free_array(list);
        return status;
      }
      ++slot;
    }
  } catch (...) {
    _vmark_core_free_array(list);
    throw;
  }
  *place = list;
  return VMARK_CORE_STATUS_NO_ERROR;
}

// As above into an owner, releasing what it held first.
template <typename T>
vmark_core_status convertJsonArrayToList(const json::Array& array,
                                         vmark::lib::cScopedPointerList<T>& owner) {
  return convertJsonArrayToList<T>(array, owner.getPointer());
}

// "(a, b)" for a list, "" for an empty one. quoted: strings between double
// quotes; as_bool: "true"/"false"; else the stream form of each value. The
// list must not be NULL.
template <typename T>
std::string arraytostring(T** list, bool quoted, bool as_bool) {
  if (list[0] == nullptr)
    return std::string();
  std::ostringstream text;
  text << "(";
  for (T** slot = list; *slot != nullptr; ++slot) {
    if (slot != list)
      text << ", ";
    if (quoted) {
      if constexpr (std::is_same_v<T, char>)
        text << '"' << *slot << '"';
      else
        text << '"' << **slot << '"';
    } else if (as_bool) {
      text << (**slot != 0 ? "true" : "false");
    } else if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, char>) {
      text << static_cast<unsigned int>(static_cast<unsigned char>(**slot));
    } else {
      text << **slot;
    }
  }
  text << ")";
  return text.str();
}

// A failed IPC API call. what() is the message, " (", the status text and ")".
class VmarkApiException : public std::runtime_error {
 public:
  VmarkApiException(const std::string& message, vmark_core_status status)
      : std::runtime_error(message + " (" + vmarkCoreStatusToString(status) + ")"),
        status_(status) {}
  vmark_core_status status() const { return status_; }

 private:
  vmark_core_status status_;
};

// Runs an IPC API call and throws VmarkApiException("Failed vmark api call: "
// followed by the call's source text) when it returns a non-zero status.
#define VMARK_API_CHECKED_CALL(call)                                                       \
  do {                                                                                     \
    const vmark_core_status vmark_api_checked_status_ = (call);                            \
    if (vmark_api_checked_status_ != VMARK_CORE_STATUS_NO_ERROR)                           \
      throw VmarkApiException("Failed vmark api call: " #call, vmark_api_checked_status_); \
  } while (false)
