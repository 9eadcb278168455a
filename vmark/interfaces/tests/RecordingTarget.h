#pragma once

// Test support: the base of the generated recording targets
// (tools/codegen/ipc_recorder_gen.py, "vmark/test/<if>_recorder.h").
//
// Every call a recording target receives is written, in arrival order, into
// a journal that any number of targets share: "<identifier> <method>
// <input> ...", numbers in decimal (doubles as %g), strings as they came,
// booleans 0 or 1, lists as "[list]". The test scripts each call's answer by
// the longest prefix of that text at a word boundary ("img_param get_encode
// 2" beats "img_param get_encode"): a status (Fail) and the output values
// as texts in declaration order, numbers in C notation (Answer; missing ones
// stay 0, lists empty).
//
// Thread-safe: commands arrive on the core's poll threads.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vmark/core/Status.h"

namespace vmark::test {

class Journal {
 public:
  void Add(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> calls;
    calls.swap(calls_);
    return calls;
  }
  // The calls whose text begins with `prefix`, taken from the journal too.
  std::vector<std::string> Take(const std::string& prefix) {
    std::vector<std::string> matching;
    for (const std::string& call : Take()) {
      if (call.compare(0, prefix.size(), prefix) == 0)
        matching.push_back(call);
    }
    return matching;
  }
  std::vector<std::string> Peek() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

  // Scripts answers; `call` is a prefix of the recorded text.
  void Answer(const std::string& call, std::vector<std::string> outputs) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[call] = std::move(outputs);
  }
  void Fail(const std::string& call, vmark_core_status status) {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_[call] = status;
  }
  // Makes the targets remember what they are set: after a successful call
  // journalled as `setter` ("<identifier> <method>"), the calls journalled as
  // `getter` followed by the setter's first `keys` inputs answer the
  // setter's remaining inputs. With `minus_one_keeps`, an input of -1 keeps
  // the value answered before (the "unchanged" of img_param's setters).
  void Echo(const std::string& setter, const std::string& getter, std::size_t keys,
            bool minus_one_keeps = false) {
    std::lock_guard<std::mutex> lock(mutex_);
    echoes_.push_back({setter, getter, keys, minus_one_keeps});
  }
  void ClearFailures() {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_.clear();
  }

  // Records the call and gives its scripted answer.
  vmark_core_status Call(const std::string& text, std::vector<std::string>& outputs) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(text);
    if (const auto* answer = Longest(answers_, text))
      outputs = *answer;
    const auto* status = Longest(failures_, text);
    if (status != nullptr)
      return *status;
    for (const EchoRule& rule : echoes_) {
      if (text.compare(0, rule.setter.size() + 1, rule.setter + " ") != 0)
        continue;
      std::vector<std::string> words;
      std::size_t at = rule.setter.size() + 1;
      while (at <= text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        words.push_back(text.substr(at, end - at));
        at = end + 1;
      }
      std::string key = rule.getter;
      std::vector<std::string> values;
      for (std::size_t i = 0; i < words.size(); ++i) {
        if (i < rule.keys)
          key += " " + words[i];
        else
          values.push_back(words[i]);
      }
      std::vector<std::string>& answer = answers_[key];
      for (std::size_t i = 0; i < values.size(); ++i) {
        if (rule.minus_one_keeps && values[i] == "-1" && i < answer.size())
          values[i] = answer[i];
      }
      answer = values;
    }
    return VMARK_CORE_STATUS_NO_ERROR;
  }

 private:
  template <class T>
  static const T* Longest(const std::map<std::string, T>& table, const std::string& text) {
    const T* best = nullptr;
    std::size_t best_size = 0;
    for (const auto& [prefix, value] : table) {
      const bool boundary = text.size() == prefix.size() ||
                            (text.size() > prefix.size() && text[prefix.size()] == ' ');
      if (boundary && text.compare(0, prefix.size(), prefix) == 0 &&
          (best == nullptr || prefix.size() > best_size)) {
        best = &value;
        best_size = prefix.size();
      }
    }
    return best;
  }

  struct EchoRule {
    std::string setter, getter;
    std::size_t keys;
    bool minus_one_keeps;
  };

  mutable std::mutex mutex_;
  std::vector<EchoRule> echoes_;                             // Guarded by mutex_.
  std::vector<std::string> calls_;                           // Guarded by mutex_.
  std::map<std::string, std::vector<std::string>> answers_;  // Guarded by mutex_.
  std::map<std::string, vmark_core_status> failures_;        // Guarded by mutex_.
};

class RecordingTarget {
 public:
  RecordingTarget(Journal& journal, std::string identifier)
      : journal_(journal), identifier_(std::move(identifier)) {}
  virtual ~RecordingTarget() = default;
  RecordingTarget(const RecordingTarget&) = delete;
  RecordingTarget& operator=(const RecordingTarget&) = delete;

  bool registered() const { return registered_; }
  const std::string& identifier() const { return identifier_; }

  // Journals "<identifier> <method> <inputs>" and gives the scripted answer.
  vmark_core_status Call(const char* method, const std::vector<std::string>& inputs,
                         std::vector<std::string>& outputs) {
    std::string text = identifier_ + " " + method;
    for (const std::string& input : inputs)
      text += " " + input;
    return journal_.Call(text, outputs);
  }

 protected:
  static RecordingTarget& Self(void* context) { return *static_cast<RecordingTarget*>(context); }

  static std::string Text(unsigned int v) { return std::to_string(v); }
  static std::string Text(int v) { return std::to_string(v); }
  static std::string Text(unsigned char v) { return std::to_string(static_cast<unsigned>(v)); }
  static std::string Text(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
  }
  static std::string Text(const char* v) { return v != nullptr ? v : "(null)"; }

  static void ParseU(const std::string& t, unsigned int* out) {
    *out = static_cast<unsigned int>(std::strtoul(t.c_str(), nullptr, 0));
  }
  static void ParseI(const std::string& t, int* out) {
    *out = static_cast<int>(std::strtol(t.c_str(), nullptr, 0));
  }
  static void ParseB(const std::string& t, unsigned char* out) { *out = t == "1" || t == "true"; }
  static void ParseD(const std::string& t, double* out) { *out = std::strtod(t.c_str(), nullptr); }
  static void ParseS(const std::string& t, char** out) { *out = strdup(t.c_str()); }

  Journal& journal_;
  std::string identifier_;
  void* handle_ = nullptr;
  bool registered_ = false;
};

}  // namespace vmark::test
