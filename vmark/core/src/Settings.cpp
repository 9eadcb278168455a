#include "vmark/core/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "json/json.h"

namespace vmark::core {

namespace {

constexpr char kSettingsDir[] = "/etc/settings";
constexpr char kConfigPrefix[] = "CONFIG_";

// Indexed by vmark_core_settings_type; also the order in which tags are tried.
constexpr const char* kTags[] = {"S", "J", "I", "B", "D", "AS", "AI", "AB", "AD"};
constexpr int kTagCount = 9;

std::string Trim(const std::string& text) {
  const char* const kSpace = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string::npos)
    return std::string();
  const std::size_t last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::string IntText(int value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

std::string DoubleText(double value) {
  std::ostringstream out;
  out << value;  // the default stream form: 6 significant digits
  return out.str();
}

bool NormalizeString(std::string& text) {
  if (text.find('\n') != std::string::npos)
    return false;
  text = Trim(text);
  return true;
}

bool NormalizeJson(std::string& text) {
  try {
    std::istringstream in(Trim(text));
    json::Object object;
    json::Reader::Read(object, in);
    text = json::Writer::ToOneLineString(object);
    return true;
  } catch (const json::Exception&) {
    return false;
  }
}

bool NormalizeInt(std::string& text) {
  std::istringstream in(Trim(text));
  int value = 0;
  if (!(in >> value))
    return false;  // no digits or out of range
  text = IntText(value);
  return true;
}

bool NormalizeDouble(std::string& text) {
  std::istringstream in(Trim(text));
  double value = 0;
  if (!(in >> value) || !std::isfinite(value))
    return false;
  text = DoubleText(value);
  return true;
}

bool NormalizeBool(std::string& text) {
  std::string upper = Trim(text);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (upper == "0" || upper == "FALSE") {
    text = "FALSE";
  } else if (upper == "1" || upper == "TRUE") {
    text = "TRUE";
  } else {
    return false;
  }
  return true;
}

std::size_t SplitCommaDelimitedString(std::list<std::string>& elements, const std::string& text) {
  elements.clear();
  std::string current;
  bool escaped = false;
  for (char c : text) {
    if (c == '\\') {
      escaped = true;
      current += c;
    } else if (c == ',' && !escaped) {
      elements.push_back(current);
      current.clear();
    } else {
      escaped = false;
      current += c;
    }
  }
  if (!current.empty())
    elements.push_back(current);
  return elements.size();
}

bool NormalizeElement(std::string& text, vmark_core_settings_type type) {
  switch (type) {
    case VMARK_CORE_SETTING_TYPE_STRING:
      return NormalizeString(text);
    case VMARK_CORE_SETTING_TYPE_INT:
      return NormalizeInt(text);
    case VMARK_CORE_SETTING_TYPE_BOOL:
      return NormalizeBool(text);
    case VMARK_CORE_SETTING_TYPE_DOUBLE:
      return NormalizeDouble(text);
    default:
      return false;
  }
}

bool NormalizeArray(std::string& text, vmark_core_settings_type element_type) {
  std::list<std::string> elements;
  SplitCommaDelimitedString(elements, Trim(text));
  std::string joined;
  bool first = true;
  for (std::string& element : elements) {
    if (!NormalizeElement(element, element_type))
      return false;
    if (!first)
      joined += ',';
    joined += element;
    first = false;
  }
  text = joined;
  return true;
}

// The element type of each array type.
constexpr std::pair<vmark_core_settings_type, vmark_core_settings_type> kArrayElementTypes[] = {
    {VMARK_CORE_SETTING_TYPE_ARRAYOFSTRING, VMARK_CORE_SETTING_TYPE_STRING},
    {VMARK_CORE_SETTING_TYPE_ARRAYOFINT, VMARK_CORE_SETTING_TYPE_INT},
    {VMARK_CORE_SETTING_TYPE_ARRAYOFBOOL, VMARK_CORE_SETTING_TYPE_BOOL},
    {VMARK_CORE_SETTING_TYPE_ARRAYOFDOUBLE, VMARK_CORE_SETTING_TYPE_DOUBLE},
};

// A value of the type (without its tag) in canonical form, or false.
bool NormalizeValue(std::string& text, vmark_core_settings_type type) {
  if (type == VMARK_CORE_SETTING_TYPE_JSON)
    return NormalizeJson(text);
  for (const auto& [array, element] : kArrayElementTypes) {
    if (type == array)
      return NormalizeArray(text, element);
  }
  return NormalizeElement(text, type);
}

// The tagged value of a file line in canonical form, or false.
bool NormalizeTagged(std::string& value) {
  for (int i = 0; i < kTagCount; ++i) {
    const std::string tag = kTags[i];
    if (!StartsWith(value, tag))
      continue;
    std::string rest = value.substr(tag.size());
    if (!NormalizeValue(rest, static_cast<vmark_core_settings_type>(i)))
      return false;
    value = tag + rest;
    return true;
  }
  return false;
}

// A key the file carries back unchanged: it begins with a letter or digit
// and holds no "=", no line break and no white space at either end.
bool ValidKey(const char* key) {
  const std::string text(key);
  if (text.empty() || !std::isalnum(static_cast<unsigned char>(text[0])))
    return false;
  if (text.find_first_of("=\n\r") != std::string::npos)
    return false;
  return Trim(text) == text;
}

// A store name is one file name inside the settings directory.
bool ValidStoreName(const char* name) {
  const std::string text(name);
  return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos;
}

// Element conversion of the array readers.
void ElementFromText(const std::string& text, char*& slot) {
  std::string value;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == ',') {
      value += ',';
      ++i;
    } else {
      value += text[i];
    }
  }
  slot = ::strdup(value.c_str());
  if (slot == nullptr)
    throw std::bad_alloc();
}
void ElementFromText(const std::string& text, int*& slot) {
  std::istringstream in(text);
  in >> *slot;
  if (in.fail())
    *slot = 0;  // stored values are checked at load; never out of range here
}
void ElementFromText(const std::string& text, double*& slot) {
  std::istringstream in(text);
  in >> *slot;
  if (in.fail())
    *slot = 0;
}
void ElementFromText(const std::string& text, unsigned char*& slot) {
  *slot = text == "TRUE" ? 1 : 0;
}

// Element texts of the array writers; false refuses the value.
bool AppendElement(std::ostringstream& out, const char* element) {
  if (element == nullptr)
    return false;
  std::string text = Trim(element);
  // A line feed cannot be stored; a trailing backslash would escape the
  // separator that follows it and merge two elements.
  if (text.find('\n') != std::string::npos || (!text.empty() && text.back() == '\\'))
    return false;
  for (char c : text) {
    if (c == ',')
      out << '\\';
    out << c;
  }
  return true;
}
bool AppendElement(std::ostringstream& out, const int* element) {
  out << *element;
  return true;
}
bool AppendElement(std::ostringstream& out, const double* element) {
  if (!std::isfinite(*element))
    return false;
  out << *element;
  return true;
}
bool AppendElement(std::ostringstream& out, const unsigned char* element) {
  out << (*element != 0 ? "TRUE" : "FALSE");
  return true;
}

}  // namespace

class _vmarkCoreSettingsCookie {
 public:
  class noConfigurationException : public std::exception {
   public:
    const char* what() const noexcept override { return "no configuration file"; }
  };

  _vmarkCoreSettingsCookie(const std::string& name, bool configuration)
      : path_(std::string(kSettingsDir) + "/" + (configuration ? kConfigPrefix : "") + name),
        configuration_(configuration) {
    std::error_code error;
    if (!std::filesystem::exists(kSettingsDir, error)) {
      std::filesystem::create_directories(kSettingsDir, error);
      if (error) {
        std::cout << "CAUGHT:" << error.message() << std::endl;
        throw std::system_error(error);
      }
    }
    std::ifstream in(path_);
    if (!in) {
      if (configuration_)
        throw noConfigurationException();
      return;
    }
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || !std::isalnum(static_cast<unsigned char>(line[0])))
        continue;
      const std::size_t equals = line.find('=');
      if (equals == std::string::npos)
        continue;
      const std::string key = Trim(line.substr(0, equals));
      std::string value = Trim(line.substr(equals + 1));
      if (value.empty() || !NormalizeTagged(value))
        continue;
      values_[key] = value;
    }
  }

  vmark_core_status getValue(const char* key, const std::string& tag, std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end())
      return VMARK_CORE_STATUS_SETTING_NOT_PRESENT;
    if (!HasTag(it->second, tag))
      return VMARK_CORE_STATUS_INCORRECT_SETTING_TYPE;
    value = it->second.substr(tag.size());
    return VMARK_CORE_STATUS_NO_ERROR;
  }

  vmark_core_status setValue(const char* key, const std::string& tag, const std::string& value,
                             bool is_default) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(key);
    if (it != values_.end() && !HasTag(it->second, tag)) {
      return VMARK_CORE_STATUS_INCORRECT_SETTING_TYPE;
    }
    const std::string stored = tag + value;
    if (!is_default) {
      if (it == values_.end())
        return VMARK_CORE_STATUS_SETTING_NOT_PRESENT;
      if (it->second != stored) {
        it->second = stored;
        save();
      }
    } else if (it == values_.end()) {
      values_.emplace(key, stored);
      save();
    }
    return VMARK_CORE_STATUS_NO_ERROR;
  }

  vmark_core_status getType(const char* key, vmark_core_settings_type* type) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end())
      return VMARK_CORE_STATUS_SETTING_NOT_PRESENT;
    *type = VMARK_CORE_SETTING_TYPE_UNKNOWN;
    for (int i = 0; i < kTagCount; ++i) {
      if (StartsWith(it->second, kTags[i])) {
        *type = static_cast<vmark_core_settings_type>(i);
        break;
      }
    }
    return VMARK_CORE_STATUS_NO_ERROR;
  }

  bool doesKeyExist(const char* key) {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.count(key) != 0;
  }

  vmark_core_status deleteKey(const char* key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end())
      return VMARK_CORE_STATUS_SETTING_NOT_PRESENT;
    values_.erase(it);
    save();
    return VMARK_CORE_STATUS_NO_ERROR;
  }

  std::vector<std::string> getAllKeys() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> keys;
    for (const auto& entry : values_)
      keys.push_back(entry.first);
    return keys;
  }

  void dumpData() {
    std::lock_guard<std::mutex> lock(mutex_);
    saveToStream(std::cout);
    std::cout.flush();
  }

 private:
  // The stored text begins with exactly this tag: "S" must not match a
  // value tagged "AS", and so on, since no tag is a prefix of another.
  static bool HasTag(const std::string& stored, const std::string& tag) {
    return StartsWith(stored, tag);
  }

  void saveToStream(std::ostream& out) const {
    for (const auto& [key, value] : values_)
      out << key << " = " << value << '\n';
  }

  // Replaces the file as a whole: a power cut leaves the old file or the new
  // one, never a truncated mix. A file that cannot be written is not
  // reported; the values stay in memory.
  void save() const {
    if (configuration_)
      return;
    std::ostringstream text;
    saveToStream(text);
    const std::string data = text.str();
    const std::string temp = path_ + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
      return;
    bool ok = true;
    for (std::size_t done = 0; done < data.size();) {
      const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
      if (n < 0) {
        if (errno == EINTR)
          continue;
        ok = false;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0)
      ok = false;
    if (::close(fd) != 0)
      ok = false;
    if (!ok || ::rename(temp.c_str(), path_.c_str()) != 0) {
      ::unlink(temp.c_str());
      return;
    }
    const int dir = ::open(kSettingsDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }

  const std::string path_;
  const bool configuration_;
  std::map<std::string, std::string> values_;  // Guarded by mutex_.
  mutable std::mutex mutex_;
};

namespace {

std::unique_ptr<_vmarkCoreSettingsCookie> g_settings;
std::unique_ptr<_vmarkCoreSettingsCookie> g_configuration;

_vmarkCoreSettingsCookie* Store(bool configuration) {
  return configuration ? g_configuration.get() : g_settings.get();
}

// Opens the process's settings or configuration store: 2 when it is open
// already or cannot be opened, 1 for a configuration file that is missing.
vmark_core_status OpenStore(const char* name, bool configuration) {
  std::unique_ptr<_vmarkCoreSettingsCookie>& slot = configuration ? g_configuration : g_settings;
  if (slot)
    return VMARK_CORE_STATUS_ALLOC_FAILED;
  try {
    slot = std::make_unique<_vmarkCoreSettingsCookie>(name, configuration);
  } catch (const _vmarkCoreSettingsCookie::noConfigurationException&) {
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  } catch (...) {
    return VMARK_CORE_STATUS_ALLOC_FAILED;
  }
  return VMARK_CORE_STATUS_NO_ERROR;
}

// Runs f on the store for a key; 1 without a store or key, 7 on an exception.
template <typename F>
vmark_core_status WithStore(bool configuration, const char* key, F&& f) {
  _vmarkCoreSettingsCookie* store = Store(configuration);
  if (store == nullptr || key == nullptr)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  try {
    return f(*store);
  } catch (const std::bad_alloc&) {
    return VMARK_CORE_STATUS_INTERNAL_EXCEPTION_CAUGHT;
  } catch (...) {
    return VMARK_CORE_STATUS_INTERNAL_EXCEPTION_CAUGHT;
  }
}

vmark_core_status Set(const char* key, const char* tag, const std::string& value, bool is_default) {
  return WithStore(false, key, [&](_vmarkCoreSettingsCookie& store) {
    if (!ValidKey(key))
      return VMARK_CORE_STATUS_INVALID_PARAMS;
    return store.setValue(key, tag, value, is_default);
  });
}

vmark_core_status SetString(const char* key, const char* value, bool is_default) {
  if (value == nullptr)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  std::string text = Trim(value);
  if (!NormalizeString(text))
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  return Set(key, "S", text, is_default);
}

vmark_core_status SetJson(const char* key, const char* value, bool is_default) {
  if (value == nullptr)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  std::string text = value;
  if (!NormalizeJson(text))
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  return Set(key, "J", text, is_default);
}

vmark_core_status SetDouble(const char* key, double value, bool is_default) {
  // "inf" and "nan" would not load again: the setting would be lost.
  if (!std::isfinite(value))
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  return Set(key, "D", DoubleText(value), is_default);
}

template <typename T>
vmark_core_status SetArray(const char* key, const T* const* values, const char* tag,
                           bool is_default) {
  if (values == nullptr)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  std::ostringstream out;
  for (const T* const* element = values; *element != nullptr; ++element) {
    if (element != values)
      out << ',';
    if (!AppendElement(out, *element))
      return VMARK_CORE_STATUS_INVALID_PARAMS;
  }
  return Set(key, tag, out.str(), is_default);
}

// Runs convert on the stored text of a key of the tag, for a getter whose
// output is not null; the store's status when the key cannot be read.
template <typename Output, typename Convert>
vmark_core_status WithValue(bool configuration, const char* key, const char* tag,
                            const Output* output, Convert&& convert) {
  return WithStore(configuration, key, [&](_vmarkCoreSettingsCookie& store) {
    if (output == nullptr)
      return VMARK_CORE_STATUS_INVALID_PARAMS;
    std::string text;
    const vmark_core_status status = store.getValue(key, tag, text);
    if (status != VMARK_CORE_STATUS_NO_ERROR)
      return status;
    return convert(text);
  });
}

vmark_core_status GetText(bool configuration, const char* key, const char* tag, char** value) {
  return WithValue(configuration, key, tag, value, [&](std::string& text) {
    *value = ::strdup(text.c_str());
    return *value != nullptr ? VMARK_CORE_STATUS_NO_ERROR : VMARK_CORE_STATUS_ALLOC_FAILED;
  });
}

template <typename T>
vmark_core_status GetNumber(bool configuration, const char* key, const char* tag, T* value) {
  return WithValue(configuration, key, tag, value, [&](std::string& text) {
    std::istringstream in(text);
    in >> *value;
    return VMARK_CORE_STATUS_NO_ERROR;
  });
}

vmark_core_status GetBool(bool configuration, const char* key, unsigned char* value) {
  return WithValue(configuration, key, "B", value, [&](std::string& text) {
    if (!NormalizeBool(text))
      return VMARK_CORE_STATUS_INVALID_PARAMS;
    *value = text == "TRUE" ? 1 : 0;
    return VMARK_CORE_STATUS_NO_ERROR;
  });
}

template <typename T>
vmark_core_status GetArray(bool configuration, const char* key, const char* tag, T*** values,
                           int* count) {
  return WithValue(configuration, key, tag, values, [&](std::string& text) {
    std::list<std::string> elements;
    const std::size_t n = SplitCommaDelimitedString(elements, text);
    T** list = nullptr;
    _vmark_core_alloc_array<T>(static_cast<unsigned>(n), &list, !std::is_same_v<T, char>);
    if (list == nullptr)
      return VMARK_CORE_STATUS_ALLOC_FAILED;
    try {
      std::size_t i = 0;
      for (const std::string& element : elements)
        ElementFromText(element, list[i++]);
    } catch (...) {
      _vmark_core_free_array(list);
      throw;
    }
    *values = list;
    if (count != nullptr) {
      *count = static_cast<int>(std::min<std::size_t>(n, std::numeric_limits<int>::max()));
    }
    return VMARK_CORE_STATUS_NO_ERROR;
  });
}

char** KeysOf(bool configuration) {
  _vmarkCoreSettingsCookie* store = Store(configuration);
  if (store == nullptr)
    return nullptr;
  try {
    const std::vector<std::string> keys = store->getAllKeys();
    char** list = nullptr;
    _vmark_core_alloc_array<char>(static_cast<unsigned>(keys.size()), &list, false);
    if (list == nullptr)
      return nullptr;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      list[i] = ::strdup(keys[i].c_str());
      if (list[i] == nullptr) {
        _vmark_core_free_array(list);
        return nullptr;
      }
    }
    return list;
  } catch (...) {
    return nullptr;
  }
}

vmark_core_status GetType(bool configuration, const char* key, vmark_core_settings_type* type) {
  return WithStore(configuration, key, [&](_vmarkCoreSettingsCookie& store) {
    if (type == nullptr)
      return VMARK_CORE_STATUS_INVALID_PARAMS;
    return store.getType(key, type);
  });
}

int KeyExists(bool configuration, const char* key) {
  _vmarkCoreSettingsCookie* store = Store(configuration);
  if (store == nullptr || key == nullptr)
    return 0;
  try {
    return store->doesKeyExist(key) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace

}  // namespace vmark::core

using namespace vmark::core;

extern "C" {

vmark_core_status vmark_core_settings_init(const char* name) {
  if (name == nullptr || std::strncmp(name, kConfigPrefix, std::strlen(kConfigPrefix)) == 0 ||
      !ValidStoreName(name)) {
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  }
  return OpenStore(name, false);
}

vmark_core_status vmark_core_settings_deinit(void) {
  g_settings.reset();
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status vmark_core_configuration_init(const char* name) {
  if (name == nullptr || !ValidStoreName(name))
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  return OpenStore(name, true);
}

vmark_core_status vmark_core_configuration_deinit(void) {
  g_configuration.reset();
  return VMARK_CORE_STATUS_NO_ERROR;
}

#define VMARK_SETTINGS_SETTERS(default_flag, infix)                                                \
  vmark_core_status vmark_core_settings_set_##infix##string_value(const char* key,                 \
                                                                  const char* value) {             \
    return SetString(key, value, default_flag);                                                    \
  }                                                                                                \
  vmark_core_status vmark_core_settings_set_##infix##json_value(const char* key,                   \
                                                                const char* value) {               \
    return SetJson(key, value, default_flag);                                                      \
  }                                                                                                \
  vmark_core_status vmark_core_settings_set_##infix##int_value(const char* key, int value) {       \
    return Set(key, "I", std::to_string(value), default_flag);                                     \
  }                                                                                                \
  vmark_core_status vmark_core_settings_set_##infix##bool_value(const char* key,                   \
                                                                unsigned char value) {             \
    return Set(key, "B", value != 0 ? "TRUE" : "FALSE", default_flag);                             \
  }                                                                                                \
  vmark_core_status vmark_core_settings_set_##infix##double_value(const char* key, double value) { \
    return SetDouble(key, value, default_flag);                                                    \
  }                                                                                                \
  vmark_core_status vmark_core_settings_set_##infix##arrayofstring_value(                          \
      const char* key, const char* const* values) {                                                \
    return SetArray(key, values, "AS", default_flag);                                              \
  }                                                                                                \
  vmark_core_status vmark_core_settings_set_##infix##arrayofint_value(const char* key,             \
                                                                      const int* const* values) {  \
    return SetArray(key, values, "AI", default_flag);                                              \
  }                                                                                                \
  vmark_core_status vmark_core_settings_set_##infix##arrayofbool_value(                            \
      const char* key, const unsigned char* const* values) {                                       \
    return SetArray(key, values, "AB", default_flag);                                              \
  }                                                                                                \
  vmark_core_status vmark_core_settings_set_##infix##arrayofdouble_value(                          \
      const char* key, const double* const* values) {                                              \
    return SetArray(key, values, "AD", default_flag);                                              \
  }

VMARK_SETTINGS_SETTERS(false, )
VMARK_SETTINGS_SETTERS(true, default_)
#undef VMARK_SETTINGS_SETTERS

#define VMARK_SETTINGS_GETTERS(store, configuration)                                              \
  vmark_core_status vmark_core_##store##_get_string_value(const char* key, char** value) {        \
    return GetText(configuration, key, "S", value);                                               \
  }                                                                                               \
  vmark_core_status vmark_core_##store##_get_json_value(const char* key, char** value) {          \
    return GetText(configuration, key, "J", value);                                               \
  }                                                                                               \
  vmark_core_status vmark_core_##store##_get_int_value(const char* key, int* value) {             \
    return GetNumber(configuration, key, "I", value);                                             \
  }                                                                                               \
  vmark_core_status vmark_core_##store##_get_bool_value(const char* key, unsigned char* value) {  \
    return GetBool(configuration, key, value);                                                    \
  }                                                                                               \
  vmark_core_status vmark_core_##store##_get_double_value(const char* key, double* value) {       \
    return GetNumber(configuration, key, "D", value);                                             \
  }                                                                                               \
  vmark_core_status vmark_core_##store##_get_arrayofstring_value(const char* key, char*** values, \
                                                                 int* count) {                    \
    return GetArray(configuration, key, "AS", values, count);                                     \
  }                                                                                               \
  vmark_core_status vmark_core_##store##_get_arrayofint_value(const char* key, int*** values,     \
                                                              int* count) {                       \
    return GetArray(configuration, key, "AI", values, count);                                     \
  }                                                                                               \
  vmark_core_status vmark_core_##store##_get_arrayofbool_value(                                   \
      const char* key, unsigned char*** values, int* count) {                                     \
    return GetArray(configuration, key, "AB", values, count);                                     \
  }                                                                                               \
  vmark_core_status vmark_core_##store##_get_arrayofdouble_value(const char* key,                 \
                                                                 double*** values, int* count) {  \
    return GetArray(configuration, key, "AD", values, count);                                     \
  }                                                                                               \
  vmark_core_status vmark_core_##store##_get_type(const char* key,                                \
                                                  vmark_core_settings_type* type) {               \
    return GetType(configuration, key, type);                                                     \
  }                                                                                               \
  int vmark_core_##store##_does_key_exist(const char* key) {                                      \
    return KeyExists(configuration, key);                                                         \
  }                                                                                               \
  char** vmark_core_##store##_get_all_keys(void) {                                                \
    return KeysOf(configuration);                                                                 \
  }

VMARK_SETTINGS_GETTERS(settings, false)
VMARK_SETTINGS_GETTERS(configuration, true)
#undef VMARK_SETTINGS_GETTERS

vmark_core_status vmark_core_settings_delete_key(const char* key) {
  return WithStore(false, key,
                   [&](_vmarkCoreSettingsCookie& store) { return store.deleteKey(key); });
}

vmark_core_status vmark_core_debug_settings_dump(void) {
  if (g_settings) {
    try {
      g_settings->dumpData();
    } catch (...) {
      return VMARK_CORE_STATUS_INTERNAL_EXCEPTION_CAUGHT;
    }
  }
  return VMARK_CORE_STATUS_NO_ERROR;
}

char* vmark_core_debug_get_setting_path(void) {
  return ::strdup(kSettingsDir);
}

}  // extern "C"
