#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "tavik/settings/server/IRestrictedSettingsLoader.h"

namespace tavik::core {
class Logger;
}

namespace tavik::settings::server {

// Loads the restricted settings whose origin the device's PKI store proves:
// the files of the trusted directory "/etc/tavik-settings/trusted" (verified;
// secure groups dropped), then the store's ".tini" files (verified; secure
// groups dropped) and last its ".sini" files (verified and decrypted; every
// group kept), each set in name order, later sources winning key by key.
// A file that fails to read or verify is logged and skipped.
//
// The store is reached only through TavpkiProxy. Called once, during the
// settings manager's initial load; no lock.
class TavpkiRestrictedSettingsLoader : public IRestrictedSettingsLoader {
 public:
  static constexpr const char* kTrustedDirectory = "/etc/tavik-settings/trusted";

  // The store's operations. Buffers returned are malloc'ed by the proxy and
  // freed by the loader; int results are 0 for success.
  class TavpkiProxy {
   public:
    virtual ~TavpkiProxy() = default;
    // The verified (and, with `decrypt`, decrypted) INI text of a file.
    virtual int VerifyDecryptFile(const std::string& path, bool decrypt, void** out,
                                  size_t* length) const = 0;
    // The same for a store file's stored form as ReadStoreFile gave it.
    virtual int VerifyDecryptData(const char* data, bool decrypt, void** out,
                                  size_t* length) const = 0;
    // The stored form of a store file, NUL-terminated.
    virtual int ReadStoreFile(const std::string& name, char** out, size_t* length) const = 0;
    // Calls `callback` for every store file name; stops with the callback's
    // result when it is not 0; 0 after the last name.
    virtual int ListStoreFiles(int (*callback)(const char* name, void* context),
                               void* context) const = 0;
    // Appends the full paths of the directory's restricted files.
    virtual void ListDirectoryFiles(const std::string& directory, std::vector<std::string>& out,
                                    bool decrypt) const = 0;
  };

  // Over a proxy that proves nothing: loads nothing.
  TavpkiRestrictedSettingsLoader();
  // With `owns_proxy` false the caller keeps `proxy` alive as long as the loader.
  TavpkiRestrictedSettingsLoader(const TavpkiProxy* proxy, bool owns_proxy);
  ~TavpkiRestrictedSettingsLoader() override;
  TavpkiRestrictedSettingsLoader(const TavpkiRestrictedSettingsLoader&) = delete;
  TavpkiRestrictedSettingsLoader& operator=(const TavpkiRestrictedSettingsLoader&) = delete;

  void LoadRestrictedSettings(SettingsCombiner& combiner) const override;
  void LoadRestrictedSettingsFromDirectory(SettingsCombiner& combiner, const std::string& directory,
                                           bool decrypt) const;
  void LoadRestrictedSettingsFromTavpkiStore(SettingsCombiner& combiner,
                                             const std::vector<std::string>& names,
                                             bool decrypt) const;
  // Throws tavik::osa::Exception "Failed to verify/decrypt restricted file
  // <path>" when the proxy refuses the file.
  void LoadRestrictedSettingsFromFile(SettingsCombiner& combiner, const std::string& path,
                                      bool decrypt) const;

 private:
  core::Logger* logger_;
  const TavpkiProxy* proxy_;
  bool owns_proxy_;
};

}  // namespace tavik::settings::server
