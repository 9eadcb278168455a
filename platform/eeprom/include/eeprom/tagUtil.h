#pragma once

#include <map>
#include <memory>
#include <string>

#include "eeprom/TagRecord.h"

// The product EEPROM's tags of one record ("myname" is the camera's own
// identity record), read once at construction.
//
// Never throws: a record that cannot be read, or a tag it lacks, gives an empty
// text (product number 0) and one line on standard error.
// One owner thread.
class tagUtil {
 public:
  // Reads the record from the simulated EEPROM files (see FileTagRecordSource).
  explicit tagUtil(const char* name);
  tagUtil(const std::string& name, std::shared_ptr<eeprom::ITagRecordSource> source);
  ~tagUtil();
  tagUtil(const tagUtil&) = delete;
  tagUtil& operator=(const tagUtil&) = delete;

  // Leading decimal digits of the "product_number" tag; 0 when there are none.
  unsigned int get_product_number();
  std::string get_board_rev();
  std::string get_date_code();
  std::string get_model_number();
  std::string get_serial_number();

 private:
  std::string Tag(const char* key);

  std::string name_;
  bool readable_ = false;
  std::map<std::string, std::string> tags_;
};
