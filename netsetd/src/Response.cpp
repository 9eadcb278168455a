#include "netsetd/Response.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "netsetd/Log.h"

namespace netsetd {

cJSON* json_response_new() {
  cJSON* response = cJSON_CreateObject();
  if (response == nullptr) {
    return nullptr;
  }
  if (cJSON_AddFalseToObject(response, "success") == nullptr ||
      cJSON_AddArrayToObject(response, "errors") == nullptr) {
    cJSON_Delete(response);
    return nullptr;
  }
  return response;
}

bool json_response_has_error(const cJSON* errors, const char* key, int code) {
  const cJSON* error = nullptr;
  cJSON_ArrayForEach(error, errors) {
    const cJSON* error_code = cJSON_GetObjectItemCaseSensitive(error, "code");
    if (!cJSON_IsNumber(error_code) || error_code->valueint != code) {
      continue;
    }
    if (key == nullptr) {
      return true;
    }
    const cJSON* error_key = cJSON_GetObjectItemCaseSensitive(error, "key");
    if (cJSON_IsString(error_key) && std::strcmp(error_key->valuestring, key) == 0) {
      return true;
    }
  }
  return false;
}

void json_response_add_error(cJSON* response, int code, const char* key, const char* msg) {
  if (key != nullptr) {
    netsetd_log(kLogNotice, "%s: For setting '%s', adding error %d to JSON response %s", __func__,
                key, code, msg);
  } else {
    netsetd_log(kLogNotice, "%s: Adding error %d to JSON response: %s", __func__, code, msg);
  }
  cJSON* errors = cJSON_GetObjectItemCaseSensitive(response, "errors");
  if (!cJSON_IsArray(errors) || json_response_has_error(errors, key, code)) {
    return;
  }
  cJSON* error = cJSON_CreateObject();
  if (error == nullptr) {
    return;
  }
  if ((key != nullptr && cJSON_AddStringToObject(error, "key", key) == nullptr) ||
      cJSON_AddNumberToObject(error, "code", code) == nullptr ||
      cJSON_AddStringToObject(error, "msg", msg) == nullptr) {
    cJSON_Delete(error);
    return;
  }
  cJSON_AddItemToArray(errors, error);
}

void json_response_add_errorf(cJSON* response, int code, const char* key, const char* format, ...) {
  char msg[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(msg, sizeof msg, format, arguments);
  va_end(arguments);
  json_response_add_error(response, code, key, msg);
}

void json_response_set_success(cJSON* response) {
  cJSON* success = cJSON_GetObjectItemCaseSensitive(response, "success");
  if (success != nullptr) {
    cJSON_ReplaceItemInObjectCaseSensitive(response, "success", cJSON_CreateTrue());
  }
}

}  // namespace netsetd
