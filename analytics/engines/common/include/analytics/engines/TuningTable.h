#pragma once

// An engine's tuning table: rows of integer parameters keyed by an integer
// attribute ("key" unless the engine names another), a debug level and a few
// engine-wide values, read from an XML file with XPath. One loader serves
// every engine; each gives its root element, its row fields and its
// engine-wide elements.
//
// Thread-safe: a reload holds the writer lock, look-ups a reader lock.

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "analytics/Document.h"

namespace analytics::engines {

class TuningTable {
 public:
  struct Field {
    std::string element;  // child element of a row ("srange")
    int defaultValue;     // value when the element is missing or not an integer
    int defaultFrom = -1;  // >= 0: the default is the value just read for that field
  };
  struct Global {
    std::string element;  // child element of the root
    std::string defaultValue;
  };
  using Row = std::vector<int>;

  TuningTable(std::string root, std::string rowElement, std::vector<Field> fields,
              std::vector<Global> globals = {}, std::string keyAttribute = "key")
      : root_(std::move(root)),
        rowElement_(std::move(rowElement)),
        keyPath_("./@" + keyAttribute),
        fields_(std::move(fields)),
        globals_(std::move(globals)) {
    for (const Global& g : globals_) globalValues_[g.element] = g.defaultValue;
  }

  // Replaces every row from the file. A file that cannot be parsed leaves no
  // rows and keeps the debug level and the engine-wide values; a file of
  // another root element resets them to their defaults.
  void Load(const std::string& path) {
    std::unique_lock<std::shared_mutex> guard(mutex_);
    rows_.clear();
    Document doc;
    if (!doc.ParseFile(path)) return;
    try {
      const std::string base = "/" + root_;
      debugLevel_ = doc.GetSingleValue(base + "/debug", 0);
      for (const Global& g : globals_) {
        std::unique_ptr<DocumentNode> present(doc.SelectNode(base + "/" + g.element));
        globalValues_[g.element] =
            present ? doc.GetSingleValue(base + "/" + g.element) : g.defaultValue;
      }
      for (DocumentNode* node : doc.SelectNodes(base + "/" + rowElement_)) {
        const int key = doc.GetSingleValue(keyPath_, -1, node);
        if (key != -1) {
          Row row(fields_.size());
          for (std::size_t i = 0; i < fields_.size(); ++i) {
            const int from = fields_[i].defaultFrom;
            const int fallback = from >= 0 && static_cast<std::size_t>(from) < i
                                     ? row[static_cast<std::size_t>(from)]
                                     : fields_[i].defaultValue;
            row[i] = doc.GetSingleValue("./" + fields_[i].element, fallback, node);
          }
          rows_[key] = row;
        }
        delete node;
      }
    } catch (...) {
      std::fprintf(stderr, "ERROR: ParametersTable::LoadTable(%s)\n", path.c_str());
    }
  }

  // Copies the row of `key`; false (and `row` untouched) when there is none.
  bool GetValue(int key, Row& row) const {
    std::shared_lock<std::shared_mutex> guard(mutex_);
    auto it = rows_.find(key);
    if (it == rows_.end()) return false;
    row = it->second;
    return true;
  }
  int DebugLevel() const {
    std::shared_lock<std::shared_mutex> guard(mutex_);
    return debugLevel_;
  }
  void DebugLevel(int level) {
    std::unique_lock<std::shared_mutex> guard(mutex_);
    debugLevel_ = level;
  }
  std::string GlobalValue(const std::string& element) const {
    std::shared_lock<std::shared_mutex> guard(mutex_);
    auto it = globalValues_.find(element);
    return it == globalValues_.end() ? std::string() : it->second;
  }
  // The engine-wide value read as an integer the way the rows are;
  // `defaultValue` when it is empty or not a number.
  int GlobalValue(const std::string& element, int defaultValue) const {
    return ToInt(GlobalValue(element), defaultValue);
  }
  // An engine-wide value's text as an integer; `defaultValue` when it is
  // empty or not a number.
  static int ToInt(const std::string& text, int defaultValue) {
    int value = defaultValue;
    return !text.empty() && Document::ParseInt(text, value) ? value : defaultValue;
  }
  // Every engine-wide value, read together.
  std::map<std::string, std::string> GlobalValues() const {
    std::shared_lock<std::shared_mutex> guard(mutex_);
    return globalValues_;
  }
  // Sets an engine-wide value until the next load reads it again.
  void SetGlobalValue(const std::string& element, std::string value) {
    std::unique_lock<std::shared_mutex> guard(mutex_);
    globalValues_[element] = std::move(value);
  }
  const std::vector<Field>& Fields() const { return fields_; }
  std::vector<int> Keys() const {
    std::shared_lock<std::shared_mutex> guard(mutex_);
    std::vector<int> keys;
    for (const auto& [key, row] : rows_) keys.push_back(key);
    return keys;
  }

 private:
  const std::string root_;
  const std::string rowElement_;
  const std::string keyPath_;
  const std::vector<Field> fields_;
  const std::vector<Global> globals_;
  mutable std::shared_mutex mutex_;
  std::map<int, Row> rows_;                          // Guarded by mutex_.
  int debugLevel_ = 0;                               // Guarded by mutex_.
  std::map<std::string, std::string> globalValues_;  // Guarded by mutex_.
};

}  // namespace analytics::engines
