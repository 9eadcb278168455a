#include "eeprom/tagUtil.h"

#include <cstdio>
#include <limits>

tagUtil::tagUtil(const char* name)
    : tagUtil(name != nullptr ? name : "", std::make_shared<eeprom::FileTagRecordSource>()) {}

tagUtil::tagUtil(const std::string& name, std::shared_ptr<eeprom::ITagRecordSource> source)
    : name_(name) {
  try {
    if (source)
      tags_ = source->Read(name);
  } catch (...) {
    tags_.clear();
  }
  readable_ = !tags_.empty();
  if (!readable_)
    std::fprintf(stderr, "eeprom: no tags for record \"%s\"\n", name_.c_str());
}

tagUtil::~tagUtil() = default;

std::string tagUtil::Tag(const char* key) {
  auto it = tags_.find(key);
  if (it != tags_.end())
    return it->second;
  // The missing record was reported once already.
  if (readable_)
    std::fprintf(stderr, "eeprom: record \"%s\" has no tag %s\n", name_.c_str(), key);
  return "";
}

unsigned int tagUtil::get_product_number() {
  const std::string text = Tag("product_number");
  unsigned long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      break;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > std::numeric_limits<unsigned int>::max())
      return std::numeric_limits<unsigned int>::max();
  }
  return static_cast<unsigned int>(value);
}

std::string tagUtil::get_board_rev() {
  return Tag("board_rev");
}

std::string tagUtil::get_date_code() {
  return Tag("date_code");
}

std::string tagUtil::get_model_number() {
  return Tag("model_number");
}

std::string tagUtil::get_serial_number() {
  return Tag("serial_number");
}
