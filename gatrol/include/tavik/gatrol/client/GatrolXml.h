#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavik::gatrol::client {

// Reads the WS-Security UsernameToken of a SOAP request incrementally: fed
// the body piece by piece, it follows only Envelope/Header/Security/
// UsernameToken (namespace prefixes dropped, nothing decoded), keeps the
// user name, password, password Type attribute, nonce and created texts, and
// stops right after the Security element closes, so later input is never
// looked at. Not a general XML parser: names, attribute names and values,
// element texts and end tags must end within 256 characters, the skipped
// attributes of a tag within 1024; attributes read one by one (on Envelope
// level tags and on Password) take double-quoted values only.
//
// Result: 2 no Security element yet; 1 one is open; 0 it closed. A stop with
// 1 or 2 means the input was rejected (which includes a second value for
// one of the five texts). One owner thread; the password is wiped when the
// reader goes.
class GatrolXml {
 public:
  GatrolXml();
  ~GatrolXml();
  GatrolXml(const GatrolXml&) = delete;
  GatrolXml& operator=(const GatrolXml&) = delete;

  // Appends the bytes and reads as far as they go; true once stopped (then
  // further input is ignored). Null data or length 0 only answer.
  bool Parse(const char* data, unsigned int length);
  int GetResult() const { return result_; }
  const char* GetUsername() const { return Slot(1); }
  const char* GetPassword() const { return Slot(2); }
  const char* GetType() const { return Slot(3); }
  const char* GetNonce() const { return Slot(4); }
  const char* GetCreated() const { return Slot(5); }

 private:
  static constexpr std::size_t kWindow = 256;
  static constexpr std::size_t kTagWindow = 1024;

  const char* Slot(int index) const { return slots_[index] ? slots_[index]->c_str() : nullptr; }
  bool Stop();
  bool SkipWhitespace();
  std::string ElementWithoutNs() const;
  // The slot of a store value (1-5), or -1.
  static int MapStorage(int store);
  // Fills a slot; false (and stopped) when it already holds text.
  bool Store(int store, const std::string& text);

  bool ProcessElementTag();
  bool ProcessElementContent();
  bool ProcessElementCleanup();
  bool ProcessEmptyElement();
  bool ProcessElementAttributes();
  bool ProcessAttributeContent();
  bool ProcessAttributeCleanup();

  std::string input_;
  int result_ = 2;
  std::optional<std::string> slots_[6];
  int node_ = 0;
  int state_ = 0;
  bool prolog_ = true;
  bool stopped_ = false;
  std::vector<std::string> open_;
  std::string attribute_name_;
};

}  // namespace tavik::gatrol::client
