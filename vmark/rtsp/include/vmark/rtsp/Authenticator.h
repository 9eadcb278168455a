#pragma once

#include <string>

namespace vmark::rtsp {

// The credentials of an RTSP client and what it learned from the server's last
// accepted challenge. Builds Authorization values: Digest without quality of
// protection (the response is MD5(HA1:nonce:HA2)) when a nonce is known, else
// Basic.
//
// No locks: read and changed by the thread that drives the client holding it.
class Authenticator {
 public:
  Authenticator(const std::string& username, const std::string& password);
  virtual ~Authenticator();

  // Called at a challenge when the user name or the password is empty, so that
  // a derived class can supply them (set `username` / `password`). The base
  // supplies nothing and returns false.
  virtual bool initUsernameAndPassword();

  void setAndEncodePwd(const std::string& password);
  std::string getAndDecodePwd() const;

  // True once user name, password and realm are all known.
  bool isInitialized() const;

  // Takes the first Digest challenge of a WWW-Authenticate value (a Basic one
  // when there is no Digest). True when a challenge was taken and the request
  // should be repeated. A value that cannot be read throws std::runtime_error
  // "Error (<reason>) parsing authentication params: <value>".
  bool initWWWAuthParam(const std::string& challenge);

  // The Authorization value for a request line's URI (as written) and method.
  std::string generateAuthorization(const std::string& uri, const std::string& method) const;
  // 32 lower-case hexadecimal digits.
  std::string computeDigestResponse(const std::string& uri, const std::string& method) const;

  // "key = value": both trimmed. Throws std::runtime_error "missing '='".
  static void parseKeyVal(const std::string& text, std::string& key, std::string& value);
  // As parseKeyVal, then one pair of surrounding double quotes is removed.
  // Throws std::out_of_range for an empty value and std::runtime_error
  // "improperly quoted string: <text>" for an opening quote without a closing one.
  static void parseKeyQuotedVal(const std::string& text, std::string& key, std::string& value);

  const std::string& getUsername() const { return username; }
  const std::string& getRealm() const { return realm; }
  const std::string& getNonce() const { return nonce; }

 protected:
  std::string username;
  std::string password;
  std::string realm;
  std::string nonce;
};

}  // namespace vmark::rtsp
