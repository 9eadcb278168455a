#include "vmark/core/Status.h"

namespace {

const char* const kStatusTexts[] = {
    "no error",
    "invalid params",
    "alloc failed",
    "multi-thread access",
    "ipc failed",
    "incorrect setting type",
    "setting not present",
    "internal exception",
    "unsupported function",
    "remote function failure",
    "disabled target",
};

template <typename T>
T** Alloc(unsigned int count, bool fill) {
  T** list = nullptr;
  _vmark_core_alloc_array(count, &list, fill);
  return list;
}

}  // namespace

extern "C" {

const char* vmark_core_status_to_string(vmark_core_status status) {
  const int value = static_cast<int>(status);
  if (value < 0 || value >= static_cast<int>(sizeof kStatusTexts / sizeof kStatusTexts[0])) {
    return nullptr;
  }
  return kStatusTexts[value];
}

vmark_core_status vmark_core_init(void) {
  return VMARK_CORE_STATUS_NO_ERROR;
}
vmark_core_status vmark_core_deinit(void) {
  return VMARK_CORE_STATUS_NO_ERROR;
}

unsigned char** vmark_core_alloc_bool_array(unsigned int count) {
  return Alloc<unsigned char>(count, true);
}
unsigned int** vmark_core_alloc_uint_array(unsigned int count) {
  return Alloc<unsigned int>(count, true);
}
int** vmark_core_alloc_int_array(unsigned int count) {
  return Alloc<int>(count, true);
}
double** vmark_core_alloc_double_array(unsigned int count) {
  return Alloc<double>(count, true);
}
char** vmark_core_alloc_string_array(unsigned int count) {
  return Alloc<char>(count, false);
}

void vmark_core_free_bool_array(unsigned char** list) {
  _vmark_core_free_array(list);
}
void vmark_core_free_uint_array(unsigned int** list) {
  _vmark_core_free_array(list);
}
void vmark_core_free_int_array(int** list) {
  _vmark_core_free_array(list);
}
void vmark_core_free_double_array(double** list) {
  _vmark_core_free_array(list);
}
void vmark_core_free_string_array(char** list) {
  _vmark_core_free_array(list);
}

}  // extern "C"

std::string vmarkCoreStatusToString(vmark_core_status status) {
  const char* text = vmark_core_status_to_string(status);
  if (text != nullptr)
    return text;
  return "Invalid vmark_core_status value: " + std::to_string(static_cast<int>(status));
}
