#pragma once

#include <string>

namespace tavik::settings {
class TavikSettingsClient;
}

namespace tavik::vorlan {

// Decides the GUID of a configuration item stored as one settings group named
// by `prefix` followed by the GUID text ("{" 8-4-4-4-12 hexadecimal digits
// "}", lower case, 38 characters). All work happens in the constructor:
// Validate, then CheckForExistingValue while `error` is empty, then
// GenerateGuid while `error` is empty. Afterwards either `error` is empty and
// `guid` holds a valid lower-case GUID text, or `error` holds the client
// error ("invalid guid", or the value followed by " already exists with guid "
// and the GUID of the item holding it).
//
// Nothing is written to the settings server: the caller stores the item.
// Exceptions of the settings client pass through. One object per request on
// the caller's thread; the settings client, key name, key value and `guid`
// must outlive the object.
class CheckGuid {
 public:
  // The text format of a GUID, for reading and for writing, one conversion
  // per byte.
  static constexpr const char* kFormat =
      "{%02hhx%02hhx%02hhx%02hhx-%02hhx%02hhx-%02hhx%02hhx-%02hhx%02hhx-%02hhx%02hhx%02hhx%02hhx%"
      "02hhx%02hhx}";
  static constexpr std::size_t kGuidLength = 38;

  // `key_name` and `key_value` may be null (then there is no uniqueness
  // check); an empty `guid` asks for a new one.
  CheckGuid(const settings::TavikSettingsClient& settings, const std::string& prefix,
            const char* key_name, const char* key_value, std::string& guid);
  ~CheckGuid();
  CheckGuid(const CheckGuid&) = delete;
  CheckGuid& operator=(const CheckGuid&) = delete;

  // An empty GUID stays empty. A text from which all 16 bytes read is
  // replaced by the canonical text of those bytes (so trailing text and
  // one-digit groups never reach a group name); otherwise `error` becomes
  // "invalid guid" and the text is left as it was.
  void Validate();
  // With a key name and value: the first group of the prefix (by name,
  // ascending, exactly 38 characters after the prefix) whose key holds
  // exactly that value. Its GUID is taken when `guid` is empty; a different
  // given GUID is an error.
  void CheckForExistingValue();
  // While `guid` is empty: draws random GUIDs until one names no existing
  // group.
  void GenerateGuid();

  // Empty while and when everything succeeded.
  std::string error;

 private:
  const settings::TavikSettingsClient& settings_;
  const std::string prefix_;
  const char* key_name_;
  const char* key_value_;
  std::string& guid_;
};

}  // namespace tavik::vorlan
