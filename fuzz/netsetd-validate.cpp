// Set requests through the validators of every key they name (the validators
// of single values; none of them reads the settings store).

#include <cjson/cJSON.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "netsetd/Response.h"
#include "netsetd/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  cJSON* request = cJSON_Parse(text.c_str());
  if (request == nullptr) {
    return 0;
  }
  cJSON* response = netsetd::json_response_new();
  cJSON* member = nullptr;
  cJSON_ArrayForEach(member, request) {
    const netsetd::netsetd_setting* entry = netsetd::find_setting(member->string);
    if (entry != nullptr && entry->validate_func != nullptr) {
      entry->validate_func(member, response);
    }
  }
  char* printed = cJSON_PrintUnformatted(response);
  cJSON_free(printed);
  cJSON_Delete(response);
  cJSON_Delete(request);
  return 0;
}
