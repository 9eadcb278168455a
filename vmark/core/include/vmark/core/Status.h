#pragma once

// Status codes of every IPC call, the library start and end calls, and the
// NULL-terminated value lists through which the flat API hands arrays across
// library boundaries.
//
// A value list of n values is an array of n + 1 pointers from the C heap, each
// of the first n pointing to one separately allocated value, the last NULL.
// Every part is released with free, so any library or plain C code may
// release a list with the matching vmark_core_free_*_array.
//
// All functions are stateless and thread-safe.

#ifdef __cplusplus
#include <cstdlib>
#include <string>
extern "C" {
#endif

// In C++ the enumerations of the flat API hold any int, so that a value from
// outside (a peer's "status", a caller's cast) is never out of range.
#ifdef __cplusplus
#define VMARK_CORE_INT_ENUM : int
#else
#define VMARK_CORE_INT_ENUM
#endif

// The numbers travel in the "status" member of responses: never renumber.
typedef enum VMARK_CORE_INT_ENUM {
  VMARK_CORE_STATUS_NO_ERROR = 0,
  VMARK_CORE_STATUS_INVALID_PARAMS = 1,
  VMARK_CORE_STATUS_ALLOC_FAILED = 2,
  VMARK_CORE_STATUS_MULTI_THREAD_ACCESS = 3,
  VMARK_CORE_STATUS_IPC_FAILED = 4,
  VMARK_CORE_STATUS_INCORRECT_SETTING_TYPE = 5,
  VMARK_CORE_STATUS_SETTING_NOT_PRESENT = 6,
  VMARK_CORE_STATUS_INTERNAL_EXCEPTION_CAUGHT = 7,
  VMARK_CORE_STATUS_UNSUPPORTED_FUNCTION = 8,
  VMARK_CORE_STATUS_REMOTE_FUNCTION_FAILURE = 9,
  VMARK_CORE_STATUS_DISABLED_TARGET = 10
} vmark_core_status;

// The static text of a status ("no error", ...), NULL for any other value.
const char* vmark_core_status_to_string(vmark_core_status status);

// Do nothing and return VMARK_CORE_STATUS_NO_ERROR; called first and last.
vmark_core_status vmark_core_init(void);
vmark_core_status vmark_core_deinit(void);

// Allocators return NULL when memory runs out; numeric elements are
// allocated and zero, string slots are all NULL (the caller stores strings
// from malloc or strdup, from the front without gaps).
unsigned char** vmark_core_alloc_bool_array(unsigned int count);
unsigned int** vmark_core_alloc_uint_array(unsigned int count);
int** vmark_core_alloc_int_array(unsigned int count);
double** vmark_core_alloc_double_array(unsigned int count);
char** vmark_core_alloc_string_array(unsigned int count);

// Free the elements up to the first NULL slot, then the array; NULL is ignored.
void vmark_core_free_bool_array(unsigned char** list);
void vmark_core_free_uint_array(unsigned int** list);
void vmark_core_free_int_array(int** list);
void vmark_core_free_double_array(double** list);
void vmark_core_free_string_array(char** list);

#ifdef __cplusplus
}  // extern "C"

// The text of a status, or "Invalid vmark_core_status value: <n>".
std::string vmarkCoreStatusToString(vmark_core_status status);

// Allocates a value list of n slots into *list (NULL on failure); with fill
// set every slot gets one zeroed element. Nothing stays allocated on failure.
template <typename T>
void _vmark_core_alloc_array(unsigned int n, T*** list, bool fill) {
  T** result = static_cast<T**>(std::calloc(static_cast<std::size_t>(n) + 1, sizeof(T*)));
  if (result != nullptr && fill) {
    for (unsigned int i = 0; i < n; ++i) {
      result[i] = static_cast<T*>(std::calloc(1, sizeof(T)));
      if (result[i] == nullptr) {
        for (unsigned int j = 0; j < i; ++j)
          std::free(result[j]);
        std::free(result);
        result = nullptr;
        break;
      }
    }
  }
  *list = result;
}

// Releases a value list: elements up to the first NULL slot, then the array.
template <typename T>
void _vmark_core_free_array(T** list) {
  if (list == nullptr)
    return;
  for (T** slot = list; *slot != nullptr; ++slot)
    std::free(*slot);
  std::free(list);
}

namespace vmark::lib {

template <typename T>
class cScopedPointer;

// Owns a C string handed out by the flat API and frees it with free.
template <>
class cScopedPointer<char> {
 public:
  explicit cScopedPointer(char* text) : text_(text) {}
  // Adopts the pointer stored at the address (nothing for a NULL address);
  // the stored pointer itself is left as it is.
  explicit cScopedPointer(char** text) : text_(text != nullptr ? *text : nullptr) {}
  ~cScopedPointer() { std::free(text_); }
  cScopedPointer(const cScopedPointer&) = delete;
  cScopedPointer& operator=(const cScopedPointer&) = delete;

  char* get() const { return text_; }

 private:
  char* text_;
};

}  // namespace vmark::lib

#endif  // __cplusplus
