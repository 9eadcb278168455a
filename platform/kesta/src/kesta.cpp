#include "kesta/kesta.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "tavik/core/IniFile.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace {

using tavik::settings::TavikSettingsClient;

std::mutex g_mutex;
// Guarded by g_mutex. Made on the first call; a client that failed is
// replaced on the next call, so a restarted store is reached again.
std::unique_ptr<TavikSettingsClient> g_client;

TavikSettingsClient& Client() {
  if (!g_client) {
    g_client = std::make_unique<TavikSettingsClient>(TavikSettingsClient::kSingleThreaded);
  }
  return *g_client;
}

bool ValidGroup(const char* group) {
  return group != nullptr && *group != '\0' && tavik::core::IniFile::IsValidGroupName(group) &&
         std::strchr(group, '[') == nullptr;
}

bool ValidName(const char* name) {
  return name != nullptr && tavik::core::IniFile::IsValidKey(name) &&
         std::strpbrk(name, "[]") == nullptr;
}

bool ValidText(const char* text) {
  return text != nullptr && std::strpbrk(text, "\r\n") == nullptr;
}

int Set(const char* group, const char* name, const char* text, unsigned flags) {
  if (!ValidGroup(group) || !ValidName(name) || !ValidText(text)) {
    return -1;
  }
  try {
    std::lock_guard<std::mutex> lock(g_mutex);
    tavik::core::IniFile change;
    change.SetValue(group, name, text);
    try {
      Client().MergeSettings(change, flags);
    } catch (...) {
      g_client.reset();
      throw;
    }
    return 0;
  } catch (...) {
    return -2;
  }
}

}  // namespace

extern "C" int kestaGetValue(const char* group, const char* name, char** text) {
  if (text == nullptr) {
    return -1;
  }
  *text = nullptr;
  if (!ValidGroup(group) || !ValidName(name)) {
    return -1;
  }
  try {
    std::string value;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      try {
        value = Client().GetValue(tavik::settings::SettingLocator(group, name));
      } catch (...) {
        g_client.reset();
        throw;
      }
    }
    if (value.empty()) {
      return 0;
    }
    *text = ::strdup(value.c_str());
    return *text == nullptr ? -3 : 0;
  } catch (...) {
    return -2;
  }
}

extern "C" int kestaSetValue(const char* group, const char* name, const char* text) {
  return Set(group, name, text, 0);
}

extern "C" int kestaSetValueNoPersist(const char* group, const char* name, const char* text) {
  return Set(group, name, text, TavikSettingsClient::kNoPersist);
}

extern "C" void kestaFree(char* text) {
  std::free(text);
}
