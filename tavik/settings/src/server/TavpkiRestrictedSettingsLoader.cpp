#include "tavik/settings/server/TavpkiRestrictedSettingsLoader.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/server/GroupDiscriminator.h"

namespace tavik::settings::server {

namespace {

class TavpkiNullProxy : public TavpkiRestrictedSettingsLoader::TavpkiProxy {
 public:
  int VerifyDecryptFile(const std::string&, bool, void**, size_t*) const override { return -1; }
  int VerifyDecryptData(const char*, bool, void**, size_t*) const override { return -1; }
  int ReadStoreFile(const std::string&, char**, size_t*) const override { return -1; }
  int ListStoreFiles(int (*)(const char*, void*), void*) const override { return 0; }
  void ListDirectoryFiles(const std::string&, std::vector<std::string>&, bool) const override {}
};

class NullRestrictedSettingsLoader : public IRestrictedSettingsLoader {
 public:
  void LoadRestrictedSettings(SettingsCombiner&) const override {}
};

struct DirectoryEntry {
  const char* directory;
  bool decrypt;
};

constexpr DirectoryEntry kDirectories[] = {
    {TavpkiRestrictedSettingsLoader::kTrustedDirectory, false},
    {nullptr, false},
};

struct StoreNames {
  std::vector<std::string> trusted;
  std::vector<std::string> secure;
};

bool EndsWith(const std::string& text, const char* suffix) {
  const std::string s(suffix);
  return text.size() >= s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0;
}

// A C callback of the store: no exception may cross it.
int SortStoreName(const char* name, void* context) {
  try {
    auto* names = static_cast<StoreNames*>(context);
    const std::string text(name == nullptr ? "" : name);
    if (EndsWith(text, ".tini")) {
      names->trusted.push_back(text);
    } else if (EndsWith(text, ".sini")) {
      names->secure.push_back(text);
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

core::IniFile ParseRestricted(const std::string& text, bool decrypt) {
  core::IniFile ini;
  ini.LoadFromString(text);
  if (!decrypt) {
    GroupDiscriminator::FilterOutSecureGroups(ini);
  }
  return ini;
}

}  // namespace

std::unique_ptr<IRestrictedSettingsLoader> IRestrictedSettingsLoader::Instantiate() {
  return std::make_unique<NullRestrictedSettingsLoader>();
}

TavpkiRestrictedSettingsLoader::TavpkiRestrictedSettingsLoader()
    : TavpkiRestrictedSettingsLoader(new TavpkiNullProxy(), true) {}

TavpkiRestrictedSettingsLoader::TavpkiRestrictedSettingsLoader(const TavpkiProxy* proxy,
                                                               bool owns_proxy)
    : logger_(core::Logger::GetLogger("TavpkiRestrictedSettingsLoader")),
      proxy_(proxy),
      owns_proxy_(owns_proxy) {}

TavpkiRestrictedSettingsLoader::~TavpkiRestrictedSettingsLoader() {
  if (owns_proxy_) {
    delete proxy_;
  }
}

void TavpkiRestrictedSettingsLoader::LoadRestrictedSettings(SettingsCombiner& combiner) const {
  for (const DirectoryEntry* entry = kDirectories; entry->directory != nullptr; ++entry) {
    LoadRestrictedSettingsFromDirectory(combiner, entry->directory, entry->decrypt);
  }
  StoreNames names;
  if (proxy_->ListStoreFiles(&SortStoreName, &names) != 0) {
    logger_->Error("Failed to get a list of available files from the TAVPKI store");
    return;
  }
  std::sort(names.trusted.begin(), names.trusted.end());
  std::sort(names.secure.begin(), names.secure.end());
  LoadRestrictedSettingsFromTavpkiStore(combiner, names.trusted, false);
  LoadRestrictedSettingsFromTavpkiStore(combiner, names.secure, true);
}

void TavpkiRestrictedSettingsLoader::LoadRestrictedSettingsFromDirectory(
    SettingsCombiner& combiner, const std::string& directory, bool decrypt) const {
  std::vector<std::string> paths;
  proxy_->ListDirectoryFiles(directory, paths, decrypt);
  std::sort(paths.begin(), paths.end());
  for (const std::string& path : paths) {
    try {
      LoadRestrictedSettingsFromFile(combiner, path, decrypt);
    } catch (const std::exception& e) {
      logger_->Error("Failed to read restricted settings from file %s: %s", path.c_str(), e.what());
    }
  }
}

void TavpkiRestrictedSettingsLoader::LoadRestrictedSettingsFromTavpkiStore(
    SettingsCombiner& combiner, const std::vector<std::string>& names, bool decrypt) const {
  for (const std::string& name : names) {
    char* stored_raw = nullptr;
    size_t stored_length = 0;
    if (proxy_->ReadStoreFile(name, &stored_raw, &stored_length) != 0) {
      std::free(stored_raw);
      logger_->Error("Failed to read file %s from TAVPKI store", name.c_str());
      continue;
    }
    std::unique_ptr<char, FreeDeleter> stored(stored_raw);
    void* plain_raw = nullptr;
    size_t plain_length = 0;
    const int rc = proxy_->VerifyDecryptData(stored.get(), decrypt, &plain_raw, &plain_length);
    std::unique_ptr<void, FreeDeleter> plain(plain_raw);
    stored.reset();
    if (rc != 0) {
      logger_->Error("Failed to verify%s file %s in TAVPKI store", decrypt ? "/decrypt" : "",
                     name.c_str());
      continue;
    }
    const std::string text =
        plain ? std::string(static_cast<const char*>(plain.get()), plain_length) : std::string();
    plain.reset();
    combiner.LoadFromIni(ParseRestricted(text, decrypt));
  }
}

void TavpkiRestrictedSettingsLoader::LoadRestrictedSettingsFromFile(SettingsCombiner& combiner,
                                                                    const std::string& path,
                                                                    bool decrypt) const {
  void* raw = nullptr;
  size_t length = 0;
  const int rc = proxy_->VerifyDecryptFile(path, decrypt, &raw, &length);
  std::unique_ptr<void, FreeDeleter> buffer(raw);
  if (rc != 0) {
    throw osa::Exception("Failed to verify/decrypt restricted file " + path);
  }
  const std::string text =
      buffer ? std::string(static_cast<const char*>(buffer.get()), length) : std::string();
  buffer.reset();
  combiner.LoadFromIni(ParseRestricted(text, decrypt));
}

}  // namespace tavik::settings::server
