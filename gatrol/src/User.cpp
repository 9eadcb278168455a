#include "tavik/gatrol/model/User.h"

#include "tavik/crypto/Digest.h"

namespace tavik::gatrol::model {

User::User(const std::string& name, const std::string& ha1, Group group,
           const std::set<_uuid_t>& permissions)
    : name_(name), ha1_(ha1), group_(group), permissions_(permissions) {}

User::User(const User& other)
    : name_(other.name_),
      ha1_(other.ha1_),
      group_(other.group_),
      permissions_(other.permissions_) {}

User& User::operator=(const User& other) {
  if (this != &other) {
    name_ = other.name_;
    ha1_ = other.ha1_;
    group_ = other.group_;
    permissions_ = other.permissions_;
    last_refresh_ = tavik::osa::TimeStruct();
    reusable_ = false;
  }
  return *this;
}

User::~User() = default;

bool User::CompareHA1(const std::string& ha1) const {
  return IsAnonymous() || ha1 == ha1_;
}

std::string User::MD5sum(const std::string& text) {
  tavik::crypto::MD5 md5;
  md5.Update(reinterpret_cast<const tavik::crypto::UINT8*>(text.data()),
             static_cast<tavik::crypto::UINT32>(text.size()));
  unsigned char digest[16];
  md5.DoFinal(digest, sizeof digest);
  return ToHex(digest, sizeof digest);
}

std::string User::ToHex(const unsigned char* bytes, unsigned length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned i = 0; i < length; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace tavik::gatrol::model
