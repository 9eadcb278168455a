#pragma once

#include <set>
#include <string>

#include "tavik/gatrol/model/Uuid.h"
#include "tavik/interfaces/ISecurityProvider.h"
#include "tavik/osa/TimeStruct.h"

namespace tavik::gatrol::model {

// Group values of an account. The named groups nest in rules: "managers"
// accepts admins too, and so on down to "viewers".
using Group = tavik::interfaces::ISecurityProvider::Group;
inline constexpr Group kGroupNone = static_cast<Group>(0);
inline constexpr Group kGroupAdmins = static_cast<Group>(1);
inline constexpr Group kGroupManagers = static_cast<Group>(2);
inline constexpr Group kGroupOperators = static_cast<Group>(4);
inline constexpr Group kGroupViewers = static_cast<Group>(8);
// The anonymous account under the strict password rules.
inline constexpr Group kGroupAnonymous = static_cast<Group>(16);
// The answer for a name that has no account.
inline constexpr Group kGroupNoAccount = static_cast<Group>(0x40000000);

// Who an authenticated caller is: name, credential digest (HA1), group and
// the permissions the group grants, with the session bookkeeping of the
// holder (last refresh time, reuse flag).
//
// Name, HA1, group and permissions never change. The refresh time and the
// reuse flag are written only by the record's one holder (a session, under
// the session manager's lock). The HA1 is a credential: never log it.
class User {
 public:
  static constexpr const char* kAnonymousUsername = "nobody";
  static constexpr const char* kAdminUsername = "admin";

  User(const std::string& name, const std::string& ha1, Group group,
       const std::set<_uuid_t>& permissions);
  // Copies name, HA1, group and permissions; the copy has a zero refresh time
  // and is not reusable.
  User(const User& other);
  User& operator=(const User& other);
  virtual ~User();

  const std::string& GetUsername() const { return name_; }
  Group GetGroup() const { return group_; }
  const std::set<_uuid_t>& GetPermissions() const { return permissions_; }
  bool HasPermission(const _uuid_t& id) const { return permissions_.count(id) != 0; }
  bool IsAnonymous() const { return name_ == kAnonymousUsername; }
  // True for the anonymous account whatever `ha1` is; otherwise exact
  // equality with the stored digest.
  bool CompareHA1(const std::string& ha1) const;

  void Refresh(const tavik::osa::TimeStruct& now) { last_refresh_ = now; }
  const tavik::osa::TimeStruct& GetLastRefreshTime() const { return last_refresh_; }
  void SetReusable() { reusable_ = true; }
  bool IsReusable() const { return reusable_; }

  // 32 lower-case hexadecimal digits of the MD5 digest of the text's bytes.
  static std::string MD5sum(const std::string& text);
  // Two lower-case hexadecimal digits a byte, in order.
  static std::string ToHex(const unsigned char* bytes, unsigned length);

 private:
  std::string name_;
  std::string ha1_;
  Group group_;
  std::set<_uuid_t> permissions_;
  tavik::osa::TimeStruct last_refresh_;
  bool reusable_ = false;
};

}  // namespace tavik::gatrol::model
