#include "tavik/vorlan/onvif/MediaProfiles.h"

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/CheckGuid.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/AudioConfigurationImp.h"
#include "tavik/vorlan/onvif/MediaHelper.h"
#include "tavik/vorlan/onvif/PtzConfiguration.h"

namespace tavik::vorlan::onvif {

namespace {

constexpr const char* kName = "Name";
constexpr const char* kFixed = "Fixed";
constexpr const char* kVideoSource = "VideoSourceConfiguration";
constexpr const char* kVideoEncoder = "VideoEncoderConfiguration";
constexpr const char* kAudioSource = "AudioSourceConfiguration";
constexpr const char* kAudioEncoder = "AudioEncoderConfiguration";

// The characters a name may not hold, in the order they are looked for.
constexpr char kForbidden[] = {'\t', '\n', '\r', '\\', '[', ']', '#', ';', '='};

// The profile token of a group name that starts with the prefix: up to the
// next "/" or the end.
std::string TokenOf(const std::string& group) {
  const std::size_t start = std::string(MediaProfiles::kMediaProfilePrefix).size();
  const std::size_t slash = group.find('/', start);
  return group.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
}

template <class F>
void Swallow(F&& f) {
  try {
    f();
  } catch (...) {
  }
}

}  // namespace

MediaProfiles::MediaProfiles()
    : logger_(core::Logger::GetLogger("MediaProfiles")), env_(VorlanEnv::Get()) {}

MediaProfiles::~MediaProfiles() {
  env_ = nullptr;
}

settings::TavikSettingsClient& MediaProfiles::Client() const {
  return *env_->GetTavikSettingsClient();
}

core::IniFile MediaProfiles::Read() const {
  core::IniFile ini;
  Client().GetSettings(settings::GroupNameCollection{std::string(kMediaPrefix) + "/*"}, ini);
  return ini;
}

std::string MediaProfiles::GetProfileGroupOrThrow(const std::string& profile,
                                                  const core::IniFile& ini) const {
  const std::string group = kMediaProfilePrefix + profile;
  if (profile.empty() || !ini.HasGroup(group)) {
    logger_->Error("No MediaProfile with token %s exists", profile.c_str());
    throw Fault::Generate(Fault::NoProfile, profile);
  }
  return group;
}

bool MediaProfiles::IsFixed(const core::IniFile& ini, const std::string& group) {
  std::string text;
  bool fixed = true;
  if (ini.TryGetValue(text, group, kFixed) && core::StringUtil::TryParse(text, fixed))
    return fixed;
  return true;
}

bool MediaProfiles::HasMediaProfile(const std::string& profile) const {
  try {
    GetProfileGroupOrThrow(profile, Read());
    return true;
  } catch (...) {
    return false;
  }
}

bool MediaProfiles::IsFixedProfile(const std::string& profile) const {
  const core::IniFile ini = Read();
  return IsFixed(ini, GetProfileGroupOrThrow(profile, ini));
}

std::string MediaProfiles::GetProfileName(const std::string& profile) const {
  return GetReference(profile, kName);
}

std::string MediaProfiles::GetReference(const std::string& profile, const char* key) const {
  const core::IniFile ini = Read();
  return ini.GetValueOrDefault(GetProfileGroupOrThrow(profile, ini), key);
}

bool MediaProfiles::TryGetReference(const std::string& profile, const char* key,
                                    std::string& token) const {
  try {
    std::string value = GetReference(profile, key);
    token = std::move(value);
    return !token.empty();
  } catch (...) {
    return false;
  }
}

std::string MediaProfiles::GetVideoSourceTokenFromProfile(const std::string& profile) const {
  return GetReference(profile, kVideoSource);
}
std::string MediaProfiles::GetVideoEncoderTokenFromProfile(const std::string& profile) const {
  return GetReference(profile, kVideoEncoder);
}
std::string MediaProfiles::GetAudioSourceTokenFromProfile(const std::string& profile) const {
  return GetReference(profile, kAudioSource);
}
std::string MediaProfiles::GetAudioEncoderTokenFromProfile(const std::string& profile) const {
  return GetReference(profile, kAudioEncoder);
}
std::string MediaProfiles::GetPtzTokenFromProfile(const std::string& profile) const {
  return GetReference(profile, PtzConfiguration::kConfigTokenKey);
}

bool MediaProfiles::TryGetVideoSourceTokenFromProfile(const std::string& profile,
                                                      std::string& token) const {
  return TryGetReference(profile, kVideoSource, token);
}
bool MediaProfiles::TryGetVideoEncoderTokenFromProfile(const std::string& profile,
                                                       std::string& token) const {
  return TryGetReference(profile, kVideoEncoder, token);
}
bool MediaProfiles::TryGetAudioSourceTokenFromProfile(const std::string& profile,
                                                      std::string& token) const {
  return TryGetReference(profile, kAudioSource, token);
}
bool MediaProfiles::TryGetAudioEncoderTokenFromProfile(const std::string& profile,
                                                       std::string& token) const {
  return TryGetReference(profile, kAudioEncoder, token);
}
bool MediaProfiles::TryGetPtzTokenFromProfile(const std::string& profile,
                                              std::string& token) const {
  return TryGetReference(profile, PtzConfiguration::kConfigTokenKey, token);
}

std::string MediaProfiles::CreateMediaProfile(const std::string& profile, const std::string& name) {
  if (name.empty())
    throw Fault::Generate(Fault::InvalidArgs);
  std::string token = profile;
  if (!token.empty()) {
    if (HasMediaProfile(token))
      throw Fault::Generate(Fault::ProfileExists);
    ValidateName(token, Fault::InvalidArgVal);
    // The store ends a token at "/": such a profile would list under another
    // token, which then names no profile. The settings server takes a group
    // name holding "*" as a pattern: erasing such a profile would erase every
    // profile it matches, fixed ones included, for good.
    const std::size_t bad = token.find_first_of("/*");
    if (bad != std::string::npos) {
      const char text[2] = {token[bad], '\0'};
      logger_->Error("Profile token cannot contain '%s'", text);
      throw Fault::Generate(Fault::InvalidArgVal);
    }
  }
  ValidateName(name, Fault::InvalidArgVal);
  if (token.empty())
    CheckGuid(Client(), kMediaProfilePrefix, nullptr, nullptr, token);
  core::IniFile ini;
  const std::string group = kMediaProfilePrefix + token;
  ini.SetValue(group, kName, name);
  ini.SetValue(group, kFixed, "false");
  Client().MergeSettings(ini);
  return token;
}

void MediaProfiles::DeleteMediaProfile(const std::string& profile) {
  const core::IniFile ini = Read();
  const std::string group = GetProfileGroupOrThrow(profile, ini);
  if (IsFixed(ini, group))
    throw Fault::Generate(Fault::DeletionOfFixedProfile);
  Client().EraseGroups(group);
}

void MediaProfiles::AddVideoSourceConfiguration(const std::string& profile,
                                                const std::string& config) {
  const std::string group = GetProfileGroupOrThrow(profile, Read());
  if (!MediaHelper::ValidVideoSource(config))
    throw Fault::Generate(Fault::NoConfig);
  WriteAndMerge(group, kVideoSource, config);
}

void MediaProfiles::AddVideoEncoderConfiguration(const std::string& profile,
                                                 const std::string& config) {
  const std::string group = GetProfileGroupOrThrow(profile, Read());
  if (!MediaHelper::ValidVideoEncoder(config))
    throw Fault::Generate(Fault::NoConfig);
  if (GetVideoSourceTokenFromProfile(profile).empty())
    throw Fault::Generate(Fault::ConfigurationConflict);
  WriteAndMerge(group, kVideoEncoder, config);
}

void MediaProfiles::AddAudioSourceConfiguration(const std::string& profile,
                                                const std::string& config) {
  const std::string group = GetProfileGroupOrThrow(profile, Read());
  if (!MediaHelper::ValidAudioSource(config))
    throw Fault::Generate(Fault::NoConfig);
  imp::AudioConfigurationImp* audio = imp::AudioConfigurationImp::Get();
  if (!audio->IsAudioLineInDeviceAvailable())
    throw Fault::Generate(Fault::NoConfig);
  WriteAndMerge(group, kAudioSource, config);
  if (!audio->IsLineInEnabled())
    audio->ConfigureLineInFromCastrel(true);
}

void MediaProfiles::AddAudioEncoderConfiguration(const std::string& profile,
                                                 const std::string& config) {
  const std::string group = GetProfileGroupOrThrow(profile, Read());
  if (!MediaHelper::ValidAudioEncoder(config))
    throw Fault::Generate(Fault::NoConfig);
  if (GetAudioSourceTokenFromProfile(profile).empty())
    throw Fault::Generate(Fault::ConfigurationConflict);
  if (!imp::AudioConfigurationImp::Get()->IsAudioLineInDeviceAvailable())
    throw Fault::Generate(Fault::NoConfig);
  WriteAndMerge(group, kAudioEncoder, config);
}

void MediaProfiles::AddPtzConfiguration(const std::string& profile, const std::string& config) {
  if (!PtzConfiguration::ValidPtzToken(config))
    throw Fault::Generate(Fault::NoPtzConfigInProfile);
  const std::string group = GetProfileGroupOrThrow(profile, Read());
  WriteAndMerge(group, PtzConfiguration::kConfigTokenKey, config);
}

void MediaProfiles::TryAddVideoSourceConfiguration(const std::string& profile,
                                                   const std::string& config) {
  Swallow([&] { AddVideoSourceConfiguration(profile, config); });
}
void MediaProfiles::TryAddVideoEncoderConfiguration(const std::string& profile,
                                                    const std::string& config) {
  Swallow([&] { AddVideoEncoderConfiguration(profile, config); });
}
void MediaProfiles::TryAddAudioSourceConfiguration(const std::string& profile,
                                                   const std::string& config) {
  Swallow([&] { AddAudioSourceConfiguration(profile, config); });
}
void MediaProfiles::TryAddAudioEncoderConfiguration(const std::string& profile,
                                                    const std::string& config) {
  Swallow([&] { AddAudioEncoderConfiguration(profile, config); });
}
void MediaProfiles::TryAddPtzConfiguration(const std::string& profile, const std::string& config) {
  Swallow([&] { AddPtzConfiguration(profile, config); });
}

void MediaProfiles::RemoveVideoSourceConfiguration(const std::string& profile) {
  const std::string group = GetProfileGroupOrThrow(profile, Read());
  if (!GetVideoEncoderTokenFromProfile(profile).empty())
    throw Fault::Generate(Fault::ConfigurationConflict);
  WriteAndMerge(group, kVideoSource, "");
}

void MediaProfiles::RemoveVideoEncoderConfiguration(const std::string& profile) {
  const std::string group = GetProfileGroupOrThrow(profile, Read());
  WriteAndMerge(group, kVideoEncoder, "");
}

void MediaProfiles::RemoveAudioSourceConfiguration(const std::string& profile) {
  const std::string group = GetProfileGroupOrThrow(profile, Read());
  if (!GetAudioEncoderTokenFromProfile(profile).empty())
    throw Fault::Generate(Fault::ConfigurationConflict);
  imp::AudioConfigurationImp* audio = imp::AudioConfigurationImp::Get();
  if (!audio->IsAudioLineInDeviceAvailable())
    return;
  WriteAndMerge(group, kAudioSource, "");
  if (GetAudioSourceUseCount("0") == 0 && audio->IsLineInEnabled())
    audio->ConfigureLineInFromCastrel(false);
}

void MediaProfiles::RemoveAudioEncoderConfiguration(const std::string& profile) {
  const std::string group = GetProfileGroupOrThrow(profile, Read());
  if (imp::AudioConfigurationImp::Get()->IsAudioLineInDeviceAvailable())
    WriteAndMerge(group, kAudioEncoder, "");
}

void MediaProfiles::RemovePtzConfiguration(const std::string& profile) {
  const std::string group = GetProfileGroupOrThrow(profile, Read());
  if (GetPtzTokenFromProfile(profile).empty())
    throw Fault::Generate(Fault::NoPtzConfigInProfile);
  WriteAndMerge(group, PtzConfiguration::kConfigTokenKey, "");
}

void MediaProfiles::RemoveAudioFromAllProfiles() {
  std::vector<std::string> profiles;
  GatherAllProfiles(profiles);
  for (const std::string& profile : profiles)
    WriteAndMerge(kMediaProfilePrefix + profile, kAudioEncoder, "");
}

std::size_t MediaProfiles::GatherAllProfiles(std::vector<std::string>& profiles) const {
  Gather(Read(), profiles);
  return profiles.size();
}

void MediaProfiles::Gather(const core::IniFile& ini, std::vector<std::string>& profiles) {
  const std::string prefix = kMediaProfilePrefix;
  // Starting from the empty text, a group named exactly the prefix yields no
  // profile.
  std::string previous;
  for (const auto& [name, group] : ini) {
    if (name < prefix)
      continue;
    if (name.compare(0, prefix.size(), prefix) != 0)
      break;
    std::string token = TokenOf(name);
    if (token == previous)
      continue;
    profiles.push_back(token);
    previous = std::move(token);
  }
}

int MediaProfiles::GetUseCount(const std::string& key, const std::string& config) const {
  const core::IniFile ini = Read();
  std::vector<std::string> profiles;
  Gather(ini, profiles);
  int count = 0;
  for (const std::string& profile : profiles) {
    if (ini.GetValueOrDefault(kMediaProfilePrefix + profile, key) == config)
      ++count;
  }
  return count;
}

int MediaProfiles::GetVideoSourceUseCount(const std::string& config) const {
  return GetUseCount(kVideoSource, config);
}
int MediaProfiles::GetVideoEncoderUseCount(const std::string& config) const {
  return GetUseCount(kVideoEncoder, config);
}
int MediaProfiles::GetAudioSourceUseCount(const std::string& config) const {
  return GetUseCount(kAudioSource, config);
}
int MediaProfiles::GetAudioEncoderUseCount(const std::string& config) const {
  return GetUseCount(kAudioEncoder, config);
}
int MediaProfiles::GetPtzUseCount(const std::string& config) const {
  return GetUseCount(PtzConfiguration::kConfigTokenKey, config);
}

void MediaProfiles::ValidateName(const std::string& name, Fault::FaultType fault) const {
  if (name.size() > kMaxNameLength) {
    logger_->Error("Configuration name cannot be longer than %d characters.",
                   static_cast<int>(kMaxNameLength));
    throw Fault::Generate(fault);
  }
  for (const char c : kForbidden) {
    if (name.find(c) != std::string::npos) {
      const char text[2] = {c, '\0'};
      logger_->Error("Configuration name cannot contain '%s'", text);
      throw Fault::Generate(fault);
    }
  }
}

void MediaProfiles::WriteAndMerge(const std::string& group, const std::string& key,
                                  const std::string& value) const {
  core::IniFile ini;
  ini.SetValue(group, key, value);
  Client().MergeSettings(ini);
}

}  // namespace tavik::vorlan::onvif
