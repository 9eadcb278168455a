#pragma once

// Typed, persistent key-value stores of one process: the writable settings
// store /etc/settings/<name> and the read-only configuration store
// /etc/settings/CONFIG_<name>, at most one of each per process.
//
// File format: one line per setting, "key = <tag><canonical value>", keys in
// ascending byte order. Tags: S string, J JSON object (one-line form), I int,
// B bool ("TRUE"/"FALSE"), D double (6 significant digits), AS, AI, AB, AD
// arrays (elements joined by ",", a "," inside a string element as "\,").
// The settings store rewrites its file after every change, atomically
// (written beside it, synced, renamed over it).
//
// Statuses: 0 no error, 1 invalid params (also: store not initialised, a key
// the file cannot carry, a value that cannot be stored), 2 alloc failed,
// 5 incorrect setting type, 6 setting not present, 7 internal exception.
//
// Each store serialises its own operations; init and deinit must not run while
// other threads use the store. Strings handed out are malloc'ed (free them);
// arrays come from the value-list allocators (vmark_core_free_*_array).

#include "vmark/core/Status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum VMARK_CORE_INT_ENUM {
  VMARK_CORE_SETTING_TYPE_STRING = 0,
  VMARK_CORE_SETTING_TYPE_JSON = 1,
  VMARK_CORE_SETTING_TYPE_INT = 2,
  VMARK_CORE_SETTING_TYPE_BOOL = 3,
  VMARK_CORE_SETTING_TYPE_DOUBLE = 4,
  VMARK_CORE_SETTING_TYPE_ARRAYOFSTRING = 5,
  VMARK_CORE_SETTING_TYPE_ARRAYOFINT = 6,
  VMARK_CORE_SETTING_TYPE_ARRAYOFBOOL = 7,
  VMARK_CORE_SETTING_TYPE_ARRAYOFDOUBLE = 8,
  VMARK_CORE_SETTING_TYPE_UNKNOWN = 9
} vmark_core_settings_type;

// Lifetime. The settings store refuses names beginning with "CONFIG_"; both
// refuse names holding "/" and the names "", "." and "..".
vmark_core_status vmark_core_settings_init(const char* name);
vmark_core_status vmark_core_settings_deinit(void);
vmark_core_status vmark_core_configuration_init(const char* name);
vmark_core_status vmark_core_configuration_deinit(void);

// Change an existing setting (6 when absent, 5 when of another type; an equal
// value writes nothing), or create it when absent (set_default; an existing
// setting of the same type keeps its value). Keys must begin with a letter or
// digit and hold no "=", line break, or white space at either end.
vmark_core_status vmark_core_settings_set_string_value(const char* key, const char* value);
vmark_core_status vmark_core_settings_set_json_value(const char* key, const char* value);
vmark_core_status vmark_core_settings_set_int_value(const char* key, int value);
vmark_core_status vmark_core_settings_set_bool_value(const char* key, unsigned char value);
vmark_core_status vmark_core_settings_set_double_value(const char* key, double value);
vmark_core_status vmark_core_settings_set_arrayofstring_value(const char* key,
                                                              const char* const* values);
vmark_core_status vmark_core_settings_set_arrayofint_value(const char* key,
                                                           const int* const* values);
vmark_core_status vmark_core_settings_set_arrayofbool_value(const char* key,
                                                            const unsigned char* const* values);
vmark_core_status vmark_core_settings_set_arrayofdouble_value(const char* key,
                                                              const double* const* values);

vmark_core_status vmark_core_settings_set_default_string_value(const char* key, const char* value);
vmark_core_status vmark_core_settings_set_default_json_value(const char* key, const char* value);
vmark_core_status vmark_core_settings_set_default_int_value(const char* key, int value);
vmark_core_status vmark_core_settings_set_default_bool_value(const char* key, unsigned char value);
vmark_core_status vmark_core_settings_set_default_double_value(const char* key, double value);
vmark_core_status vmark_core_settings_set_default_arrayofstring_value(const char* key,
                                                                      const char* const* values);
vmark_core_status vmark_core_settings_set_default_arrayofint_value(const char* key,
                                                                   const int* const* values);
vmark_core_status vmark_core_settings_set_default_arrayofbool_value(
    const char* key, const unsigned char* const* values);
vmark_core_status vmark_core_settings_set_default_arrayofdouble_value(const char* key,
                                                                      const double* const* values);

// Readers of both stores.
vmark_core_status vmark_core_settings_get_string_value(const char* key, char** value);
vmark_core_status vmark_core_settings_get_json_value(const char* key, char** value);
vmark_core_status vmark_core_settings_get_int_value(const char* key, int* value);
vmark_core_status vmark_core_settings_get_bool_value(const char* key, unsigned char* value);
vmark_core_status vmark_core_settings_get_double_value(const char* key, double* value);
vmark_core_status vmark_core_settings_get_arrayofstring_value(const char* key, char*** values,
                                                              int* count);
vmark_core_status vmark_core_settings_get_arrayofint_value(const char* key, int*** values,
                                                           int* count);
vmark_core_status vmark_core_settings_get_arrayofbool_value(const char* key,
                                                            unsigned char*** values, int* count);
vmark_core_status vmark_core_settings_get_arrayofdouble_value(const char* key, double*** values,
                                                              int* count);

vmark_core_status vmark_core_configuration_get_string_value(const char* key, char** value);
vmark_core_status vmark_core_configuration_get_json_value(const char* key, char** value);
vmark_core_status vmark_core_configuration_get_int_value(const char* key, int* value);
vmark_core_status vmark_core_configuration_get_bool_value(const char* key, unsigned char* value);
vmark_core_status vmark_core_configuration_get_double_value(const char* key, double* value);
vmark_core_status vmark_core_configuration_get_arrayofstring_value(const char* key, char*** values,
                                                                   int* count);
vmark_core_status vmark_core_configuration_get_arrayofint_value(const char* key, int*** values,
                                                                int* count);
vmark_core_status vmark_core_configuration_get_arrayofbool_value(const char* key,
                                                                 unsigned char*** values,
                                                                 int* count);
vmark_core_status vmark_core_configuration_get_arrayofdouble_value(const char* key,
                                                                   double*** values, int* count);

vmark_core_status vmark_core_settings_get_type(const char* key, vmark_core_settings_type* type);
vmark_core_status vmark_core_configuration_get_type(const char* key,
                                                    vmark_core_settings_type* type);
// 1 when the store exists and holds the key, else 0.
int vmark_core_settings_does_key_exist(const char* key);
int vmark_core_configuration_does_key_exist(const char* key);
vmark_core_status vmark_core_settings_delete_key(const char* key);
// Every key in order (string value list), or NULL without a store.
char** vmark_core_settings_get_all_keys(void);
char** vmark_core_configuration_get_all_keys(void);

// The settings store in the file format on standard output.
vmark_core_status vmark_core_debug_settings_dump(void);
// The settings directory, "/etc/settings" (malloc'ed).
char* vmark_core_debug_get_setting_path(void);

#ifdef __cplusplus
}  // extern "C"
#endif
