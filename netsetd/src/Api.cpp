#include "netsetd/Api.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "netsetd/Apply.h"
#include "netsetd/Log.h"
#include "netsetd/Response.h"
#include "netsetd/Settings.h"
#include "netsetd/Validation.h"

namespace netsetd {

const char* const kNoResponseText =
    "{\"success\":false,\"errors\":[{\"code\":1,\"msg\":\"There was a malloc failure to create "
    "response object\"}]}";

namespace {

using Json = std::unique_ptr<cJSON, JsonDeleter>;

// Stores the response's text, or the fixed text when it cannot be printed.
int Finish(cJSON* response, char** out) {
  char* text = response != nullptr ? cJSON_PrintUnformatted(response) : nullptr;
  if (text == nullptr) {
    *out = ::strdup(kNoResponseText);
    return 0;
  }
  // cJSON allocates with malloc; the caller releases with free.
  *out = text;
  return 1;
}

int NoResponse(const char* function, int line, char** out) {
  netsetd_log(kLogCritical, "%s:%d: Critical problem creating JSON response object: %s", function,
              line, "NULL returned");
  *out = ::strdup(kNoResponseText);
  return 0;
}

}  // namespace

int api_get(const char* request, char** response_text, void*) {
  Json response(json_response_new());
  if (response == nullptr) {
    return NoResponse(__func__, __LINE__, response_text);
  }
  bool failed = false;
  Json parsed;
  const cJSON* keys = nullptr;
  if (request == nullptr) {
    netsetd_log(kLogCritical, "%s:%d: JSON request text was null", __func__, __LINE__);
    json_response_add_error(response.get(), 2, nullptr, "Didn't get JSON text");
    failed = true;
  } else if (parsed.reset(cJSON_Parse(request)); parsed == nullptr) {
    json_response_add_error(response.get(), 2, nullptr, "The provided JSON didn't parse");
    failed = true;
  } else if (!cJSON_IsObject(parsed.get())) {
    json_response_add_error(response.get(), 2, nullptr, "The provided JSON was not an object");
    failed = true;
  } else if (keys = cJSON_GetObjectItem(parsed.get(), "settings"); !cJSON_IsArray(keys)) {
    json_response_add_error(response.get(), 2, nullptr,
                            "The provided JSON did not have a setting array");
    failed = true;
  } else {
    const cJSON* key = nullptr;
    cJSON_ArrayForEach(key, keys) {
      if (!cJSON_IsString(key)) {
        json_response_add_error(response.get(), 2, nullptr,
                                "One of the setting keys was not a string");
        failed = true;
        break;
      }
    }
  }
  if (!failed) {
    std::set<std::string> seen;
    const cJSON* key = nullptr;
    cJSON_ArrayForEach(key, keys) {
      const char* name = key->valuestring;
      const netsetd_setting* entry = find_setting(name);
      if (!seen.insert(name).second) {
        json_response_add_error(response.get(), 8, name, "Ignoring repeated get request for key");
      } else if (entry == nullptr) {
        json_response_add_error(response.get(), 7, name, "Unknown key");
      } else if (entry->read_func == nullptr) {
        cJSON_AddNullToObject(response.get(), name);
      } else {
        cJSON* value = nullptr;
        if (entry->read_func(entry, &value) && value != nullptr) {
          cJSON_AddItemToObject(response.get(), name, value);
        } else {
          cJSON_Delete(value);
          json_response_add_error(response.get(), 1, name, "Could not read value or default");
          failed = true;
        }
      }
    }
  }
  if (!failed) {
    json_response_set_success(response.get());
  }
  return Finish(response.get(), response_text);
}

int api_set(const char* request, char** response_text, void*) {
  netsetd_log(kLogNotice, "%s: API call: SET.  Data: %s", __func__,
              request != nullptr ? request : "(null)");
  Json response(json_response_new());
  if (response == nullptr) {
    return NoResponse(__func__, __LINE__, response_text);
  }
  bool failed = false;
  Json parsed(request != nullptr ? cJSON_Parse(request) : nullptr);
  if (parsed == nullptr || !cJSON_IsObject(parsed.get())) {
    json_response_add_error(response.get(), 2, nullptr,
                            request == nullptr  ? "No json text provided"
                            : parsed == nullptr ? "The provided JSON didn't parse"
                                                : "The provided JSON was not an object");
    netsetd_log(kLogError, "%s: Null request object on SET call", __func__);
    failed = true;
  } else if (!verify_settings(parsed.get(), response.get())) {
    netsetd_log(kLogError, "%s: Failed setting validation", __func__);
    failed = true;
  }
  std::uint32_t flags = 0;
  if (!failed) {
    for (cJSON* item = parsed->child; item != nullptr; item = item->next) {
      if (item->string == nullptr) {
        netsetd_log(kLogError, "%s: error while iterating through setting list", __func__);
        failed = true;
        break;
      }
      const netsetd_setting* entry = find_setting(item->string);
      if (entry == nullptr || entry->save_func == nullptr) {
        continue;
      }
      netsetd_log(kLogDebug, "%s:%d: Saving setting '%s'", __func__, __LINE__, item->string);
      if (entry->save_func(item)) {
        flags |= entry->apply_flags;
      } else {
        netsetd_log(kLogDebug, "%s:%d: %s was not changed.  Will not reapply.", __func__,
                    __LINE__, item->string);
      }
    }
  }
  if (!failed) {
    json_response_set_success(response.get());
  }
  // Read after the saves, so a value sent in this request counts.
  if (!get_bool("[Settings]Apply")) {
    netsetd_log(kLogNotice, "%s: By request, not applying settings. Anticipating reboot.",
                __func__);
  } else if (!failed && !apply_settings(flags, true)) {
    json_response_add_error(response.get(), 1, nullptr,
                            "There was an error in applying the settings");
  }
  const int result = Finish(response.get(), response_text);
  netsetd_log(kLogDebug, "%s:%d: Finished with SET command", __func__, __LINE__);
  return result;
}

}  // namespace netsetd
