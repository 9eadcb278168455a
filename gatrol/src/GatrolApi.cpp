// The flat function API (gatrol/gatrol.h). Every function checks its
// arguments first and catches everything: no exception reaches a C caller.
#include <openssl/crypto.h>

#include <cstring>
#include <string>

#include "gatrol/gatrol.h"
#include "tavik/gatrol/client/GatrolClient.h"
#include "tavik/gatrol/client/GatrolXml.h"

using tavik::gatrol::client::GatrolClient;
using tavik::gatrol::client::GatrolXml;

namespace {

GatrolClient* Client(void* handle) {
  return static_cast<GatrolClient*>(handle);
}

GatrolXml* Reader(void* handle) {
  return static_cast<GatrolXml*>(handle);
}

// Whether an answer fits a buffer of `size` bytes with its NUL.
bool Fits(const std::string& text, std::size_t size) {
  return text.size() < size && text.find('\0') == std::string::npos;
}

// Copies `text` with its NUL into a buffer of `size` bytes; a text that does
// not fit counts as no answer and gives "".
void CopyOut(const std::string& text, char* buffer, std::size_t size) {
  if (buffer == nullptr) {
    return;
  }
  if (!Fits(text, size)) {
    buffer[0] = '\0';
    return;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
}

// The result of a login: a token that does not fit is no answer, a failure.
int LoginResult(bool ok, const std::string& token) {
  return ok && Fits(token, GATROL_TOKEN_SIZE) ? 1 : 0;
}

class WipedString {
 public:
  WipedString(const char* data, unsigned int length) : text_(data, length) {}
  ~WipedString() {
    if (!text_.empty()) {
      OPENSSL_cleanse(text_.data(), text_.size());
    }
  }
  WipedString(const WipedString&) = delete;
  WipedString& operator=(const WipedString&) = delete;
  const std::string& get() const { return text_; }

 private:
  std::string text_;
};

}  // namespace

extern "C" {

void* gatrol_open(void) {
  try {
    return tavik::gatrol::client::GatrolClientFactory::GetDefaultClient();
  } catch (...) {
    return nullptr;
  }
}

void gatrol_close(void* handle) {
  try {
    delete Client(handle);
  } catch (...) {
  }
}

int gatrol_authenticate(void* handle, const char* user, unsigned int user_length,
                        const char* password, unsigned int password_length, const char* mode,
                        char* token) {
  if (handle == nullptr || user == nullptr || user_length == 0 || password == nullptr ||
      password_length == 0 || mode == nullptr) {
    return 0;
  }
  try {
    const WipedString plain(password, password_length);
    std::string answer;
    const bool ok =
        Client(handle)->Authenticate(std::string(user, user_length), plain.get(), mode, answer);
    CopyOut(answer, token, GATROL_TOKEN_SIZE);
    return LoginResult(ok, answer);
  } catch (...) {
    return 0;
  }
}

int gatrol_authenticate_http(void* handle, const char* user, const char* nonce, const char* ha2,
                             int md5sess, const char* qop, const char* cnonce,
                             const char* nonce_count, const char* response, const char* mode,
                             char* token) {
  if (handle == nullptr || user == nullptr || nonce == nullptr || ha2 == nullptr ||
      response == nullptr || mode == nullptr) {
    return 0;
  }
  try {
    std::string answer;
    const bool ok = Client(handle)->AuthenticateHttp(
        user, nonce, ha2, md5sess != 0, qop != nullptr ? qop : "", cnonce != nullptr ? cnonce : "",
        nonce_count != nullptr ? nonce_count : "", response, mode, answer);
    CopyOut(answer, token, GATROL_TOKEN_SIZE);
    return LoginResult(ok, answer);
  } catch (...) {
    return 0;
  }
}

int gatrol_authenticate_wsse(void* handle, const char* user, const char* digest, const char* nonce,
                             const char* created, const char* mode, char* token) {
  if (handle == nullptr || user == nullptr || digest == nullptr || nonce == nullptr ||
      created == nullptr || mode == nullptr) {
    return 0;
  }
  try {
    std::string answer;
    const bool ok = Client(handle)->AuthenticateWsse(user, digest, nonce, created, mode, answer);
    CopyOut(answer, token, GATROL_TOKEN_SIZE);
    return LoginResult(ok, answer);
  } catch (...) {
    return 0;
  }
}

int gatrol_is_authenticated(void* handle, const char* token) {
  if (handle == nullptr || token == nullptr) {
    return 0;
  }
  try {
    return Client(handle)->IsAuthenticated(token) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int gatrol_is_protected(void* handle, const char* path) {
  if (handle == nullptr || path == nullptr) {
    return 0;
  }
  try {
    return Client(handle)->IsProtected(path) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int gatrol_authorize(void* handle, const char* token, const char* path) {
  if (handle == nullptr || token == nullptr || path == nullptr) {
    return 0;
  }
  try {
    return Client(handle)->Authorize(token, path) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int gatrol_allow_http_digest(void* handle) {
  if (handle == nullptr) {
    return 0;
  }
  try {
    return Client(handle)->AllowHttpDigest() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int gatrol_get_nonce(void* handle, char* nonce) {
  if (handle == nullptr || nonce == nullptr) {
    return 0;
  }
  try {
    CopyOut(Client(handle)->GetNonce(), nonce, GATROL_NONCE_SIZE);
    return 1;
  } catch (...) {
    return 0;
  }
}

void* gatrol_xml_create(void) {
  try {
    return new GatrolXml();
  } catch (...) {
    return nullptr;
  }
}

int gatrol_xml_parse(void* handle, const char* data, unsigned int length) {
  if (handle == nullptr) {
    return 0;
  }
  try {
    return Reader(handle)->Parse(data, length) ? 0 : -1;
  } catch (...) {
    return 0;
  }
}

int gatrol_xml_result(void* handle) {
  return handle == nullptr ? 2 : Reader(handle)->GetResult();
}

const char* gatrol_xml_username(void* handle) {
  return handle == nullptr ? nullptr : Reader(handle)->GetUsername();
}

const char* gatrol_xml_password(void* handle) {
  return handle == nullptr ? nullptr : Reader(handle)->GetPassword();
}

const char* gatrol_xml_type(void* handle) {
  return handle == nullptr ? nullptr : Reader(handle)->GetType();
}

const char* gatrol_xml_nonce(void* handle) {
  return handle == nullptr ? nullptr : Reader(handle)->GetNonce();
}

const char* gatrol_xml_created(void* handle) {
  return handle == nullptr ? nullptr : Reader(handle)->GetCreated();
}

void gatrol_xml_destroy(void* handle) {
  delete Reader(handle);
}

}  // extern "C"
