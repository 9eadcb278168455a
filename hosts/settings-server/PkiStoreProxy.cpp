#include "PkiStoreProxy.h"

#include <cstdlib>
#include <cstring>
#include <optional>

namespace tavik::settings::server {

namespace {

// A NUL-terminated malloc'ed copy; null when memory runs out.
char* Copy(const std::string& text) {
  char* p = static_cast<char*>(std::malloc(text.size() + 1));
  if (p != nullptr) {
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = '\0';
  }
  return p;
}

int Hand(const std::optional<std::string>& text, void** out, size_t* length) {
  if (!text) {
    return -1;
  }
  char* copy = Copy(*text);
  if (copy == nullptr) {
    return -1;
  }
  *out = copy;
  *length = text->size();
  return 0;
}

}  // namespace

int PkiStoreProxy::VerifyDecryptFile(const std::string& path, bool decrypt, void** out,
                                     size_t* length) const {
  return Hand(store_.OpenFile(path, decrypt), out, length);
}

int PkiStoreProxy::VerifyDecryptData(const char* data, bool decrypt, void** out,
                                     size_t* length) const {
  if (data == nullptr) {
    return -1;
  }
  return Hand(store_.Open(data, decrypt), out, length);
}

int PkiStoreProxy::ReadStoreFile(const std::string& name, char** out, size_t* length) const {
  void* buffer = nullptr;
  const int rc = Hand(store_.ReadStored(name), &buffer, length);
  *out = static_cast<char*>(buffer);
  return rc;
}

int PkiStoreProxy::ListStoreFiles(int (*callback)(const char*, void*), void* context) const {
  for (const std::string& name : store_.ListNames()) {
    if (const int rc = callback(name.c_str(), context); rc != 0) {
      return rc;
    }
  }
  return 0;
}

void PkiStoreProxy::ListDirectoryFiles(const std::string& directory, std::vector<std::string>& out,
                                       bool) const {
  for (std::string& path : platform::pki::PkiStore::ListDirectory(directory)) {
    out.push_back(std::move(path));
  }
}

}  // namespace tavik::settings::server
