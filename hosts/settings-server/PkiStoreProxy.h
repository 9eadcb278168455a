#pragma once

#include <string>
#include <vector>

#include "tavik/platform/pki/PkiStore.h"
#include "tavik/settings/server/TavpkiRestrictedSettingsLoader.h"

namespace tavik::settings::server {

// The restricted loader's view of the platform's PKI store. Buffers are
// malloc'ed for the loader to free. Thread-safe like the store.
class PkiStoreProxy : public TavpkiRestrictedSettingsLoader::TavpkiProxy {
 public:
  explicit PkiStoreProxy(platform::pki::PkiStore store) : store_(std::move(store)) {}

  int VerifyDecryptFile(const std::string& path, bool decrypt, void** out,
                        size_t* length) const override;
  int VerifyDecryptData(const char* data, bool decrypt, void** out, size_t* length) const override;
  int ReadStoreFile(const std::string& name, char** out, size_t* length) const override;
  int ListStoreFiles(int (*callback)(const char* name, void* context),
                     void* context) const override;
  void ListDirectoryFiles(const std::string& directory, std::vector<std::string>& out,
                          bool decrypt) const override;

 private:
  platform::pki::PkiStore store_;
};

}  // namespace tavik::settings::server
