#pragma once

#include <map>
#include <memory>
#include <string>

namespace eeprom {

// Where the tags of one EEPROM record come from. The simulated backend reads
// a file; another backend may ask the peripheral EEPROM service for the same
// tags.
class ITagRecordSource {
 public:
  virtual ~ITagRecordSource() = default;
  // The tags of the named record; an empty map when the record
  // cannot be read. Must not throw.
  virtual std::map<std::string, std::string> Read(const std::string& name) = 0;
};

// Reads records from files of "key = value" lines (blank lines and lines
// starting with '#' are skipped; keys and values are trimmed) at
// RecordPath(name). A missing or unreadable file gives no tags.
class FileTagRecordSource : public ITagRecordSource {
 public:
  std::map<std::string, std::string> Read(const std::string& name) override;

  // "/etc/eeprom/<name>", under the directory named by TAVIK_PLATFORM_ROOT when
  // that is set and not empty.
  static std::string RecordPath(const std::string& name);
  // Parses the text of a record.
  static std::map<std::string, std::string> Parse(const std::string& text);
};

}  // namespace eeprom
