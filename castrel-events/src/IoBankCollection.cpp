#include "tavik/castrel_events/IoBankCollection.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "tavik/core/StringUtil.h"
#include "tavik/crypto/Digest.h"

namespace tavik::castrel_events {

using tavik::crypto::UINT32;
using tavik::crypto::UINT8;

bool IoBankCollection::Bank::operator<(const Bank& other) const {
  if (dynamic == other.dynamic) {
    return name < other.name;
  }
  return !dynamic;
}

IoBankCollection::IoBankCollection() = default;

void IoBankCollection::AddBank(const std::string& name, std::uint32_t port_count, bool dynamic) {
  total_ += port_count;
  banks_.push_back({name, port_count, dynamic});
  std::stable_sort(banks_.begin(), banks_.end());
}

bool IoBankCollection::IsValid(const std::string& name, std::uint32_t index) const {
  for (const Bank& bank : banks_) {
    if (bank.name == name) {
      return index < bank.port_count;
    }
  }
  return false;
}

std::string IoBankCollection::ConvertBankToToken(const std::string& name, std::uint32_t index) {
  return name + "##" + std::to_string(index);
}

bool IoBankCollection::TryConvertTokenToBank(const std::string& token, std::string& name,
                                             std::uint32_t& index) const {
  const auto hash = token.rfind('#');
  if (hash == std::string::npos || hash == 0 || hash + 1 >= token.size()) {
    return false;
  }
  unsigned value = 0;
  if (!tavik::core::StringUtil::TryParse(token.substr(hash + 1), value)) {
    return false;
  }
  index = value;
  // The separator is two characters ending at the last "#".
  name = token.substr(0, hash - 1);
  return IsValid(name, index);
}

std::string IoBankCollection::GenerateUdnForBank(const std::string& base_udn, const Bank& bank) {
  if (!bank.dynamic) {
    return base_udn;
  }
  const std::string text = base_udn + bank.name;
  tavik::crypto::MD5 md5;
  md5.Update(reinterpret_cast<const UINT8*>(text.data()), static_cast<UINT32>(text.size()));
  UINT8 digest[16];
  md5.DoFinal(digest, sizeof digest);
  std::string udn = "uuid:";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8) {
      udn += '-';
    }
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    udn += hex;
  }
  return udn;
}

int IoBankCollection::GetBankIndexFromUri(const std::string& uri) {
  std::size_t start = uri.size();
  while (start > 0 && std::isdigit(static_cast<unsigned char>(uri[start - 1])) != 0) {
    --start;
  }
  int number = 0;
  if (start < uri.size() && !tavik::core::StringUtil::TryParse(uri.substr(start), number)) {
    number = 0;
  }
  return std::max(number - 1, 0);
}

bool IoBankCollection::TryGetBankNameFromUri(const std::string& uri, std::string& name) const {
  const auto index = static_cast<std::size_t>(GetBankIndexFromUri(uri));
  if (index >= banks_.size()) {
    return false;
  }
  name = banks_[index].name;
  return true;
}

}  // namespace tavik::castrel_events
