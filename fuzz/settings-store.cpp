// Reads arbitrary bytes as the file of a typed settings store, both as the
// configuration store and as the writable settings store, and reads every key
// through its type's getter. A change rewrites the file, which must load again
// with the same keys and types. Uses /etc/settings: runs isolated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "vmark/core/Settings.h"
#include "vmark/core/Status.h"

namespace {

constexpr char kName[] = "fuzz";

void Write(const char* path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Keys are C strings: a file whose keys hold zero bytes lists keys that
// cannot be named, so the checks below hold only for files without them.
bool g_strict = true;

template <class Type, class Getters>
std::map<std::string, int> ReadAll(char** keys, Type get_type, const Getters& getters) {
  std::map<std::string, int> types;
  for (char** k = keys; k != nullptr && *k != nullptr; ++k) {
    vmark_core_settings_type type = VMARK_CORE_SETTING_TYPE_UNKNOWN;
    if (get_type(*k, &type) != 0 && g_strict)
      std::abort();  // a listed key has a type
    types[*k] = type;
    getters(*k, type);
  }
  return types;
}

void ReadSettings(const char* key, vmark_core_settings_type type) {
  char* text = nullptr;
  int count = 0;
  switch (type) {
    case VMARK_CORE_SETTING_TYPE_STRING:
      if (vmark_core_settings_get_string_value(key, &text) == 0)
        std::free(text);
      break;
    case VMARK_CORE_SETTING_TYPE_JSON:
      if (vmark_core_settings_get_json_value(key, &text) == 0)
        std::free(text);
      break;
    case VMARK_CORE_SETTING_TYPE_INT: {
      int v;
      vmark_core_settings_get_int_value(key, &v);
      break;
    }
    case VMARK_CORE_SETTING_TYPE_BOOL: {
      unsigned char v;
      vmark_core_settings_get_bool_value(key, &v);
      break;
    }
    case VMARK_CORE_SETTING_TYPE_DOUBLE: {
      double v;
      vmark_core_settings_get_double_value(key, &v);
      break;
    }
    case VMARK_CORE_SETTING_TYPE_ARRAYOFSTRING: {
      char** v = nullptr;
      if (vmark_core_settings_get_arrayofstring_value(key, &v, &count) == 0)
        vmark_core_free_string_array(v);
      break;
    }
    case VMARK_CORE_SETTING_TYPE_ARRAYOFINT: {
      int** v = nullptr;
      if (vmark_core_settings_get_arrayofint_value(key, &v, &count) == 0)
        vmark_core_free_int_array(v);
      break;
    }
    case VMARK_CORE_SETTING_TYPE_ARRAYOFBOOL: {
      unsigned char** v = nullptr;
      if (vmark_core_settings_get_arrayofbool_value(key, &v, &count) == 0)
        vmark_core_free_bool_array(v);
      break;
    }
    case VMARK_CORE_SETTING_TYPE_ARRAYOFDOUBLE: {
      double** v = nullptr;
      if (vmark_core_settings_get_arrayofdouble_value(key, &v, &count) == 0)
        vmark_core_free_double_array(v);
      break;
    }
    default:
      break;
  }
}

void ReadConfiguration(const char* key, vmark_core_settings_type type) {
  char* text = nullptr;
  if (type == VMARK_CORE_SETTING_TYPE_STRING &&
      vmark_core_configuration_get_string_value(key, &text) == 0)
    std::free(text);
  if (type == VMARK_CORE_SETTING_TYPE_JSON &&
      vmark_core_configuration_get_json_value(key, &text) == 0)
    std::free(text);
  if (type == VMARK_CORE_SETTING_TYPE_ARRAYOFSTRING) {
    char** v = nullptr;
    int count = 0;
    if (vmark_core_configuration_get_arrayofstring_value(key, &v, &count) == 0)
      vmark_core_free_string_array(v);
  }
}

std::map<std::string, int> SettingsTypes() {
  char** keys = vmark_core_settings_get_all_keys();
  auto types = ReadAll(keys, vmark_core_settings_get_type, ReadSettings);
  vmark_core_free_string_array(keys);
  return types;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string dir = "/etc/settings/";
  g_strict = std::memchr(data, 0, size) == nullptr;
  Write((dir + "CONFIG_" + kName).c_str(), data, size);
  if (vmark_core_configuration_init(kName) == 0) {
    char** keys = vmark_core_configuration_get_all_keys();
    ReadAll(keys, vmark_core_configuration_get_type, ReadConfiguration);
    vmark_core_free_string_array(keys);
    vmark_core_configuration_deinit();
  }

  Write((dir + kName).c_str(), data, size);
  if (vmark_core_settings_init(kName) != 0)
    return 0;
  std::map<std::string, int> before = SettingsTypes();
  // A change rewrites the file.
  if (vmark_core_settings_set_default_string_value("zzfuzz", "a,b\\,c") == 0)
    before["zzfuzz"] = VMARK_CORE_SETTING_TYPE_STRING;
  vmark_core_settings_deinit();
  if (vmark_core_settings_init(kName) != 0)
    std::abort();
  if (SettingsTypes() != before && g_strict)
    std::abort();
  vmark_core_settings_deinit();
  return 0;
}
