#pragma once

// Settings kept in boot-loader environment variables (read with fw_printenv,
// written with fw_setenv, both run by argument vector). The settings store
// holds a copy: a stored value wins over the variable.

#include <cjson/cJSON.h>

#include <optional>
#include <string>

namespace netsetd {

struct netsetd_setting;

// The value text of a variable, or none.
std::optional<std::string> get_uboot_value(const char* name);

// Reader and saver of the "boot" entries.
int read_uboot_var(const netsetd_setting* entry, cJSON** value);
int save_uboot_var(cJSON* value);

}  // namespace netsetd
