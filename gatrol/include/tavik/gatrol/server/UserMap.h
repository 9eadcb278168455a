#pragma once

#include <memory>
#include <string>

#include "tavik/gatrol/model/User.h"

namespace tavik::gatrol::server {

class ServerEnv;

// The service's local accounts: name, stored password, group, lock-out
// counters and password age, mirrored into the settings groups
// "Security/User#<name>", under the regular or the strict password rules of
// "Security/PasswordRules/Regular" or ".../Strict" (strict when
// "[Security/PasswordRules]Mode" is "Strict" at initialisation).
//
// Built on an environment it is the service's map: the constructor reads the
// provisioned password key and initial administrator password, creates
// "admin" and "nobody" when missing and converts older password forms; the
// first operation loads rules and accounts (tried again after a failure).
// Built on null it is a change set: entries written with Set, handed to
// Merge or Delete of the service's map; it never touches the settings.
//
// Stored passwords are the password key's encryption (172 Base64
// characters) or an older MD5 digest (32 characters, recognised by length).
// Plain passwords are held only for the length of an operation and wiped
// after use; none is logged.
//
// Result codes: 0 success, 1 digest not 20 bytes, 2 nonce not Base64, 3 no
// digest possible ("nobody" or a remote account), 5 legacy password (digest
// logins) or new password too short, 6 too long, 8 "nobody", 10 no such
// account, 13 not complex enough, 14 used before, 15 changed too recently,
// 16 locked, 17 expired, 18 wrong password, 19 old-password check of a
// remote account.
//
// Thread rules: initialisation, Merge and Delete hold the map's lock; the
// other operations run on the bus thread that serialises the provider's
// calls.
class UserMap {
 public:
  static constexpr const char* kUserGroupPrefix = "Security/User#";
  static constexpr const char* kRulesGroup = "Security/PasswordRules";
  static constexpr int kNeverExpires = 2147483647;

  // Throws what reading the provisioning files and the settings throws.
  explicit UserMap(ServerEnv* env);
  virtual ~UserMap();
  UserMap(const UserMap&) = delete;
  UserMap& operator=(const UserMap&) = delete;

  unsigned Size();
  bool Exists(const std::string& name);
  // { "Users" : [ { "Name" : "admin" , "Group" : 1 }, ... ] } in name order.
  std::string GetAllJson();
  // Change set only ("Use Merge() rather than Set()" otherwise).
  void Set(const std::string& name, const std::string& password, tavik::gatrol::model::Group group);
  // Applies a change set; true when an account was added or changed its
  // password or group.
  bool Merge(UserMap& changes);
  // Removes every account named in a change set, with its settings group.
  void Delete(UserMap& changes);

  const tavik::gatrol::model::User* GetNobody();
  // kGroupNoAccount for a name without an account.
  tavik::gatrol::model::Group GetGroup(const std::string& name);
  int GetHA1(const std::string& name, std::string& ha1);
  int ValidateUser(const std::string& name, const std::string& password,
                   tavik::gatrol::model::Group& group);
  int ValidateWsseDigest(const std::string& name, const std::string& digest,
                         const std::string& nonce, const std::string& created, std::string& ha1);
  int ValidatePassword(const std::string& name, const std::string& old_password,
                       const std::string& new_password);
  bool IsAccountDisabled(const std::string& name);
  bool IsAccountExpired(const std::string& name);
  // kNeverExpires with `date` empty when the password never expires;
  // otherwise the whole days from the expiry time to now (negative before
  // it) and the expiry time as "YYYY-MM-DDThh:mm:ssZ".
  int AccountExpires(const std::string& name, std::string& date);

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavik::gatrol::server
