#include "tavik/gatrol/client/GatrolXml.h"

#include <openssl/crypto.h>

namespace tavik::gatrol::client {

namespace {

// Store values: where a text goes.
enum XmlStore {
  kStoreNone = 0,
  kStoreUser = 1,
  kStorePassword = 2,
  kStoreType = 3,
  kStoreNonce = 4,
  kStoreCreated = 5
};

struct Entry {
  const char* name;  // "@" first for an attribute
  int next;
  int store;
};

struct Node {
  int result;       // -1: leaves the result alone
  const char* own;  // the node's own element, or null
  const Entry* entries;
  int entry_count;
  int parent;  // end entry: node to return to when the own element closes
  int end_store;
};

const Entry kDocument[] = {{"Envelope", 1, kStoreNone}};
const Entry kEnvelope[] = {{"@DummyAttr", 1, kStoreNone}, {"Header", 2, kStoreNone}};
const Entry kHeader[] = {{"Security", 3, kStoreNone}};
const Entry kSecurity[] = {{"UsernameToken", 4, kStoreNone}};
const Entry kUsernameToken[] = {{"Username", 4, kStoreUser},
                                {"Password", 5, kStoreNone},
                                {"Nonce", 4, kStoreNonce},
                                {"Created", 4, kStoreCreated}};
const Entry kPassword[] = {{"@Type", 5, kStoreType}};

const Node kNodes[] = {
    {-1, nullptr, kDocument, 1, 0, kStoreNone},
    {-1, "Envelope", kEnvelope, 2, 0, kStoreNone},
    {-1, "Header", kHeader, 1, 1, kStoreNone},
    {1, "Security", kSecurity, 1, 6, kStoreNone},
    {-1, "UsernameToken", kUsernameToken, 4, 3, kStoreNone},
    {-1, "Password", kPassword, 1, 4, kStorePassword},
    {0, nullptr, nullptr, 0, 0, kStoreNone},
};

bool IsWhitespace(char c) {
  return c == ' ' || c == '\r' || c == '\n' || c == '\t';
}

std::string LocalName(const std::string& name) {
  const std::size_t colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

bool AttributeMode(int node) {
  return kNodes[node].entry_count > 0 && kNodes[node].entries[0].name[0] == '@';
}

// The element entry of `name` in the node, or null.
const Entry* FindElement(int node, const std::string& name) {
  for (int i = 0; i < kNodes[node].entry_count; ++i) {
    const Entry& entry = kNodes[node].entries[i];
    if (entry.name[0] != '@' && name == entry.name) {
      return &entry;
    }
  }
  return nullptr;
}

void WipeText(std::string& text) {
  if (!text.empty()) {
    OPENSSL_cleanse(text.data(), text.size());
  }
  text.clear();
}

}  // namespace

GatrolXml::GatrolXml() = default;

GatrolXml::~GatrolXml() {
  if (slots_[kStorePassword]) {
    WipeText(*slots_[kStorePassword]);
  }
  WipeText(input_);
}

bool GatrolXml::Parse(const char* data, unsigned int length) {
  if (stopped_ || data == nullptr || length == 0) {
    return stopped_;
  }
  input_.append(data, length);
  bool go_on = true;
  while (go_on) {
    switch (state_) {
      case 0:
        go_on = ProcessElementTag();
        break;
      case 1:
        go_on = ProcessElementContent();
        break;
      case 2:
        go_on = ProcessElementCleanup();
        break;
      case 4:
        go_on = ProcessElementAttributes();
        break;
      case 5:
        go_on = ProcessAttributeContent();
        break;
      case 6:
        go_on = ProcessAttributeCleanup();
        break;
      default:
        go_on = ProcessEmptyElement();
        break;
    }
  }
  return stopped_;
}

bool GatrolXml::Stop() {
  stopped_ = true;
  return false;
}

bool GatrolXml::SkipWhitespace() {
  const std::size_t limit = std::min(input_.size(), kWindow);
  for (std::size_t i = 0; i < limit; ++i) {
    if (!IsWhitespace(input_[i])) {
      input_.erase(0, i);
      return true;
    }
  }
  if (input_.size() > kWindow) {
    stopped_ = true;
  }
  input_.clear();
  return false;
}

std::string GatrolXml::ElementWithoutNs() const {
  return open_.empty() ? std::string() : LocalName(open_.back());
}

int GatrolXml::MapStorage(int store) {
  return store >= kStoreUser && store <= kStoreCreated ? store : -1;
}

bool GatrolXml::Store(int store, const std::string& text) {
  const int slot = MapStorage(store);
  if (slot < 0) {
    return true;
  }
  if (slots_[slot]) {
    return Stop();
  }
  slots_[slot] = text;
  return true;
}

bool GatrolXml::ProcessElementTag() {
  if (!SkipWhitespace() || input_.empty()) {
    return false;
  }
  if (input_[0] != '<') {
    return Stop();
  }
  std::size_t start = std::string::npos;
  const std::size_t limit = std::min(input_.size(), kWindow);
  for (std::size_t i = 1; i < limit; ++i) {
    if (!IsWhitespace(input_[i])) {
      start = i;
      break;
    }
  }
  if (start == std::string::npos) {
    return input_.size() <= kWindow ? false : Stop();
  }
  if (input_[start] == '/') {
    state_ = 2;
    return true;
  }
  std::size_t end = std::string::npos;
  const std::size_t name_limit = std::min(input_.size(), start + kWindow);
  for (std::size_t i = start; i < name_limit; ++i) {
    const char c = input_[i];
    if (c == '/' || c == '>' || IsWhitespace(c)) {
      end = i;
      break;
    }
  }
  if (end == std::string::npos) {
    return input_.size() <= start + kWindow ? false : Stop();
  }
  const std::string name = input_.substr(start, end - start);
  open_.push_back(name);
  if (LocalName(name).empty()) {
    return Stop();
  }
  if (prolog_ && name.compare(0, 4, "?xml") != 0) {
    prolog_ = false;
  }
  const char after = input_[end];
  if (after == '/') {
    if (end + 1 >= input_.size()) {
      open_.pop_back();
      return false;
    }
    if (prolog_ || input_[end + 1] != '>') {
      return Stop();
    }
    input_.erase(0, end + 2);
    state_ = 3;
  } else if (after == '>') {
    if (prolog_ && input_[end - 1] != '?') {
      return Stop();
    }
    input_.erase(0, end + 1);
    state_ = 1;
  } else {
    input_.erase(0, end + 1);
    state_ = 4;
  }
  if (prolog_) {
    return true;
  }
  const Entry* entry = FindElement(node_, LocalName(name));
  if (entry == nullptr) {
    return true;
  }
  node_ = entry->next;
  if (kNodes[node_].result >= 0) {
    result_ = kNodes[node_].result;
  }
  if (kNodes[node_].entry_count == 0) {
    return Stop();
  }
  return true;
}

bool GatrolXml::ProcessElementAttributes() {
  if (prolog_ || !AttributeMode(node_)) {
    const std::size_t limit = std::min(input_.size(), kTagWindow);
    const std::size_t gt = input_.find('>');
    if (gt == std::string::npos || gt >= limit) {
      return input_.size() <= kTagWindow ? false : Stop();
    }
    const bool empty = gt > 0 && input_[gt - 1] == '/';
    input_.erase(0, gt + 1);
    if (prolog_) {
      open_.pop_back();
      prolog_ = false;
      state_ = 0;
    } else {
      state_ = empty ? 3 : 1;
    }
    return true;
  }
  attribute_name_.clear();
  if (!SkipWhitespace() || input_.size() <= 1) {
    return false;
  }
  if (input_[0] == '/') {
    if (input_[1] != '>') {
      return Stop();
    }
    input_.erase(0, 2);
    state_ = 3;
    return true;
  }
  if (input_[0] == '>') {
    input_.erase(0, 1);
    state_ = 1;
    return true;
  }
  std::size_t end = std::string::npos;
  const std::size_t limit = std::min(input_.size(), kWindow);
  for (std::size_t i = 0; i < limit; ++i) {
    if (input_[i] == '=' || IsWhitespace(input_[i])) {
      end = i;
      break;
    }
  }
  if (end == std::string::npos) {
    return input_.size() <= kWindow ? false : Stop();
  }
  attribute_name_ = LocalName(input_.substr(0, end));
  if (attribute_name_.empty()) {
    return Stop();
  }
  std::size_t i = end;
  while (i < input_.size() && IsWhitespace(input_[i])) {
    ++i;
  }
  if (i >= input_.size()) {
    return false;
  }
  if (input_[i] != '=') {
    return Stop();
  }
  ++i;
  while (i < input_.size() && IsWhitespace(input_[i])) {
    ++i;
  }
  if (i >= input_.size()) {
    return false;
  }
  if (input_[i] != '"') {
    return Stop();
  }
  input_.erase(0, i + 1);
  state_ = 5;
  return true;
}

bool GatrolXml::ProcessAttributeContent() {
  const Entry* found = nullptr;
  for (int i = 0; i < kNodes[node_].entry_count; ++i) {
    const Entry& entry = kNodes[node_].entries[i];
    if (entry.name[0] == '@' && attribute_name_ == entry.name + 1) {
      found = &entry;
      break;
    }
  }
  if (found == nullptr) {
    state_ = 6;
    return true;
  }
  const std::size_t quote = input_.find('"');
  if (quote == std::string::npos || quote >= kWindow) {
    return input_.size() <= kWindow ? false : Stop();
  }
  if (MapStorage(found->store) >= 0 && !Store(found->store, input_.substr(0, quote))) {
    return false;
  }
  state_ = 6;
  return true;
}

bool GatrolXml::ProcessAttributeCleanup() {
  const std::size_t quote = input_.find('"');
  if (quote == std::string::npos) {
    input_.clear();
    return false;
  }
  input_.erase(0, quote + 1);
  state_ = 4;
  return true;
}

bool GatrolXml::ProcessElementContent() {
  if (!SkipWhitespace()) {
    return false;
  }
  const std::size_t lt = input_.find('<');
  if (lt == std::string::npos || lt >= kWindow || (lt == 0 && input_.size() == 1)) {
    return input_.size() <= kWindow ? false : Stop();
  }
  if (prolog_) {
    open_.pop_back();
    prolog_ = false;
    state_ = 0;
    return true;
  }
  if (lt == 0) {
    state_ = 0;
    return true;
  }
  const Entry* entry = FindElement(node_, ElementWithoutNs());
  const int store = entry != nullptr ? entry->store : kNodes[node_].end_store;
  if (MapStorage(store) >= 0) {
    std::string text = input_.substr(0, lt);
    while (!text.empty() && IsWhitespace(text.back())) {
      text.pop_back();
    }
    const bool stored = Store(store, text);
    WipeText(text);
    if (!stored) {
      return false;
    }
  }
  state_ = 2;
  return true;
}

bool GatrolXml::ProcessElementCleanup() {
  const std::size_t lt = input_.find('<');
  if (lt == std::string::npos) {
    input_.clear();
    return false;
  }
  if (lt + 1 >= input_.size()) {
    return false;
  }
  if (input_[lt + 1] != '/') {
    // A start tag inside text is stepped over, not followed.
    input_.erase(0, lt + 2);
    return true;
  }
  if (lt + 2 >= input_.size()) {
    return false;
  }
  const std::size_t limit = std::min(input_.size(), kWindow);
  std::size_t gt = std::string::npos;
  for (std::size_t i = lt + 2; i < limit; ++i) {
    if (input_[i] == '>') {
      gt = i;
      break;
    }
  }
  if (gt == std::string::npos) {
    return input_.size() <= kWindow ? false : Stop();
  }
  if (open_.empty()) {
    return Stop();
  }
  const std::string name = input_.substr(lt + 2, gt - lt - 2);
  if (name == open_.back() && !ProcessEmptyElement()) {
    return false;
  }
  input_.erase(0, gt + 1);
  return true;
}

bool GatrolXml::ProcessEmptyElement() {
  if (prolog_ || open_.empty()) {
    return Stop();
  }
  state_ = 0;
  const std::string local = ElementWithoutNs();
  int target = -1;
  if (const Entry* entry = FindElement(node_, local)) {
    target = entry->next;
  } else if (kNodes[node_].own != nullptr && local == kNodes[node_].own) {
    target = kNodes[node_].parent;
  }
  if (target >= 0) {
    node_ = target;
    if (kNodes[node_].result >= 0) {
      result_ = kNodes[node_].result;
    }
    if (kNodes[node_].entry_count == 0) {
      return Stop();
    }
  }
  open_.pop_back();
  return true;
}

}  // namespace tavik::gatrol::client
