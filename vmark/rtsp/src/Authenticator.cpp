#include "vmark/rtsp/Authenticator.h"

#include <stdexcept>

#include "tavik/crypto/Digest.h"
#include "vmark/rtsp/Split.h"
#include "vmark/rtsp/Uri.h"

namespace vmark::rtsp {

Authenticator::Authenticator(const std::string& username, const std::string& password)
    : username(username) {
  setAndEncodePwd(password);
}

Authenticator::~Authenticator() = default;

bool Authenticator::initUsernameAndPassword() {
  return false;
}

void Authenticator::setAndEncodePwd(const std::string& value) {
  password = value;
}

std::string Authenticator::getAndDecodePwd() const {
  return password;
}

bool Authenticator::isInitialized() const {
  return !username.empty() && !password.empty() && !realm.empty();
}

void Authenticator::parseKeyVal(const std::string& text, std::string& key, std::string& value) {
  const auto eq = text.find('=');
  if (eq == std::string::npos)
    throw std::runtime_error("missing '='");
  key = trim(std::string_view(text).substr(0, eq));
  value = trim(std::string_view(text).substr(eq + 1));
}

void Authenticator::parseKeyQuotedVal(const std::string& text, std::string& key,
                                      std::string& value) {
  parseKeyVal(text, key, value);
  if (value.at(0) != '"')
    return;
  if (value.back() != '"')
    throw std::runtime_error("improperly quoted string: " + text);
  value = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
}

bool Authenticator::initWWWAuthParam(const std::string& challenge) {
  if (challenge.empty())
    return false;
  if ((username.empty() || password.empty()) && !initUsernameAndPassword())
    return false;
  bool taken = false;
  try {
    const auto pieces = splitKeepEmpty(challenge, match_char(','));
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const std::string piece = trim(pieces[i]);
      const auto space = piece.find(' ');
      if (piece.empty() || space == std::string::npos)
        throw std::runtime_error("missing scheme");
      const std::string scheme = piece.substr(0, space);
      std::string key;
      std::string realm_value;
      parseKeyQuotedVal(piece.substr(space), key, realm_value);
      if (!iequals(key, "realm"))
        throw std::runtime_error("missing realm");
      if (iequals(scheme, "Digest")) {
        if (i + 1 >= pieces.size())
          throw std::runtime_error("missing Digest params");
        std::string nonce_value;
        parseKeyQuotedVal(pieces[i + 1], key, nonce_value);
        if (!iequals(key, "nonce"))
          throw std::runtime_error("missing nonce");
        realm = realm_value;
        nonce = nonce_value;
        return true;
      }
      if (iequals(scheme, "Basic")) {
        realm = realm_value;
        nonce.clear();
        taken = true;
      }
    }
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Error (") + e.what() +
                             ") parsing authentication params: " + challenge);
  }
  return taken;
}

std::string Authenticator::computeDigestResponse(const std::string& uri,
                                                 const std::string& method) const {
  using tavik::crypto::DigestUtils;
  const std::string ha1 = DigestUtils::GenerateMd5(username + ":" + realm + ":" + password);
  const std::string ha2 = DigestUtils::GenerateMd5(method + ":" + uri);
  return DigestUtils::GenerateMd5(ha1 + ":" + nonce + ":" + ha2);
}

std::string Authenticator::generateAuthorization(const std::string& uri,
                                                 const std::string& method) const {
  if (nonce.empty())
    return "Basic " + base64Encode(username + ":" + password);
  return "Digest username=\"" + username + "\", realm=\"" + realm + "\", nonce=\"" + nonce +
         "\", uri=\"" + uri + "\", response=\"" + computeDigestResponse(uri, method) + "\"";
}

}  // namespace vmark::rtsp
