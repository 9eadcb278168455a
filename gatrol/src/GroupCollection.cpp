#include "tavik/gatrol/model/GroupCollection.h"

#include "tavik/core/StringUtil.h"

namespace tavik::gatrol::model {

void GroupCollection::insert(const std::string& name) {
  std::string key;
  key.reserve(name.size());
  for (char c : name) {
    if (c != ' ') {
      key += c;
    }
  }
  tavik::core::StringUtil::ToLower(key);
  names_.insert(key);
}

bool GroupCollection::find(const std::string& name) const {
  std::string query = name;
  tavik::core::StringUtil::ToLower(query);
  for (const auto& stored : names_) {
    if (stored.find(query) != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace tavik::gatrol::model
