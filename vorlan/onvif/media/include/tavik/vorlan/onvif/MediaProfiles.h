#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tavik/vorlan/Fault.h"

namespace tavik::core {
class IniFile;
class Logger;
}  // namespace tavik::core

namespace tavik::settings {
class TavikSettingsClient;
}  // namespace tavik::settings

namespace tavik::vorlan {
class VorlanEnv;
}  // namespace tavik::vorlan

namespace tavik::vorlan::onvif {

// The camera's ONVIF media profiles, kept in the settings server: a profile
// is the group kMediaProfilePrefix + token with the keys "Name", "Fixed" and
// one reference key per configuration kind (a removed reference is written
// empty; empty and missing mean the same). A token ends at the first "/"
// after the prefix, so "Profile#a/x" belongs to the profile "a".
//
// The store keeps no state: every operation fetches "ONVIF/Media/*" afresh
// (the token getters inside an operation fetch again) and every change is a
// merge of its own, so a failure between two merges leaves the first in
// place. It decides which references a profile may take (a video encoder
// needs a video source, an audio encoder an audio source), refuses to delete
// fixed profiles (a missing or non-boolean "Fixed" is fixed), hands out GUID
// tokens, counts uses of configurations and turns audio line-in on and off
// with the audio sources of the profiles.
//
// Faults are the numbered ones of Fault::Generate (named in the comments by
// their last subcode) and pass to the caller, as do the settings client's
// exceptions. No lock and no atomicity against other writers of the same
// groups; constructing needs the process's environment (VorlanEnv::Get).
class MediaProfiles {
 public:
  static constexpr const char* kMediaPrefix = "ONVIF/Media";
  static constexpr const char* kMediaProfilePrefix = "ONVIF/Media/Profile#";
  // The longest name or client-given token.
  static constexpr std::size_t kMaxNameLength = 64;

  MediaProfiles();
  ~MediaProfiles();
  MediaProfiles(const MediaProfiles&) = delete;
  MediaProfiles& operator=(const MediaProfiles&) = delete;

  // True when the token is not empty and its group exists; false on any
  // failure.
  bool HasMediaProfile(const std::string& profile) const;
  // "Fixed" as a boolean; true when missing or not a boolean. ter:NoProfile.
  bool IsFixedProfile(const std::string& profile) const;
  // "Name" (empty when missing). ter:NoProfile.
  std::string GetProfileName(const std::string& profile) const;

  // The reference of the kind, empty when none. ter:NoProfile.
  std::string GetVideoSourceTokenFromProfile(const std::string& profile) const;
  std::string GetVideoEncoderTokenFromProfile(const std::string& profile) const;
  std::string GetAudioSourceTokenFromProfile(const std::string& profile) const;
  std::string GetAudioEncoderTokenFromProfile(const std::string& profile) const;
  std::string GetPtzTokenFromProfile(const std::string& profile) const;

  // When the profile exists: `token` becomes the reference (empty when
  // none) and the result tells whether it is not empty. Otherwise, and on
  // any failure, false with `token` unchanged.
  bool TryGetVideoSourceTokenFromProfile(const std::string& profile, std::string& token) const;
  bool TryGetVideoEncoderTokenFromProfile(const std::string& profile, std::string& token) const;
  bool TryGetAudioSourceTokenFromProfile(const std::string& profile, std::string& token) const;
  bool TryGetAudioEncoderTokenFromProfile(const std::string& profile, std::string& token) const;
  bool TryGetPtzTokenFromProfile(const std::string& profile, std::string& token) const;

  // A new profile holding exactly "Name" and "Fixed" = "false"; an empty
  // `profile` gets a fresh GUID token. Returns the token. Faults in order:
  // ter:InvalidArgs (empty name), ter:ProfileExists, ter:InvalidArgVal
  // (token breaks the name rules or holds "/" or "*"), ter:InvalidArgVal
  // (name).
  std::string CreateMediaProfile(const std::string& profile, const std::string& name);
  // Erases the profile's group; references and line-in stay as they are.
  // ter:NoProfile, ter:DeletionOfFixedProfile.
  void DeleteMediaProfile(const std::string& profile);

  // ter:NoProfile, ter:NoConfig.
  void AddVideoSourceConfiguration(const std::string& profile, const std::string& config);
  // ter:NoProfile, ter:NoConfig, ter:ConfigurationConflict (no video source).
  void AddVideoEncoderConfiguration(const std::string& profile, const std::string& config);
  // ter:NoProfile, ter:NoConfig, ter:NoConfig (no audio input device); then
  // turns line-in on when it is off (a failure of that passes after the
  // write).
  void AddAudioSourceConfiguration(const std::string& profile, const std::string& config);
  // ter:NoProfile, ter:NoConfig, ter:ConfigurationConflict (no audio source),
  // ter:NoConfig (no audio input device).
  void AddAudioEncoderConfiguration(const std::string& profile, const std::string& config);
  // PTZ ter:NoConfig (token not "0", tested first), ter:NoProfile.
  void AddPtzConfiguration(const std::string& profile, const std::string& config);

  // The Add operations with every failure swallowed.
  void TryAddVideoSourceConfiguration(const std::string& profile, const std::string& config);
  void TryAddVideoEncoderConfiguration(const std::string& profile, const std::string& config);
  void TryAddAudioSourceConfiguration(const std::string& profile, const std::string& config);
  void TryAddAudioEncoderConfiguration(const std::string& profile, const std::string& config);
  void TryAddPtzConfiguration(const std::string& profile, const std::string& config);

  // ter:NoProfile, ter:ConfigurationConflict (a video encoder is referenced).
  void RemoveVideoSourceConfiguration(const std::string& profile);
  // ter:NoProfile.
  void RemoveVideoEncoderConfiguration(const std::string& profile);
  // ter:NoProfile, ter:ConfigurationConflict (an audio encoder is
  // referenced). Without an audio input device nothing is written; else the
  // reference goes, and line-in is turned off when it is on and no profile
  // references audio source "0" any more.
  void RemoveAudioSourceConfiguration(const std::string& profile);
  // ter:NoProfile. Without an audio input device nothing is written.
  void RemoveAudioEncoderConfiguration(const std::string& profile);
  // ter:NoProfile, PTZ ter:NoConfig (none referenced).
  void RemovePtzConfiguration(const std::string& profile);
  // Clears the audio encoder reference of every profile, one merge each.
  void RemoveAudioFromAllProfiles();

  // Appends every profile token in byte order, each once; returns the
  // list's length.
  std::size_t GatherAllProfiles(std::vector<std::string>& profiles) const;
  // The number of profiles whose value of `key` equals `config` exactly.
  int GetUseCount(const std::string& key, const std::string& config) const;
  int GetVideoSourceUseCount(const std::string& config) const;
  int GetVideoEncoderUseCount(const std::string& config) const;
  int GetAudioSourceUseCount(const std::string& config) const;
  int GetAudioEncoderUseCount(const std::string& config) const;
  int GetPtzUseCount(const std::string& config) const;

  // Returns when `name` has at most kMaxNameLength characters and none of
  // tab, line feed, carriage return, backslash, "[", "]", "#", ";", "=";
  // else logs why and throws Fault::Generate(fault).
  void ValidateName(const std::string& name, Fault::FaultType fault) const;
  // The profile's group name in `ini`. ter:NoProfile (logged) when the token
  // is empty or the group is not there.
  std::string GetProfileGroupOrThrow(const std::string& profile, const core::IniFile& ini) const;
  // Merges one value into the settings server.
  void WriteAndMerge(const std::string& group, const std::string& key,
                     const std::string& value) const;

 private:
  // "ONVIF/Media/*" from the settings server.
  core::IniFile Read() const;
  settings::TavikSettingsClient& Client() const;
  std::string GetReference(const std::string& profile, const char* key) const;
  bool TryGetReference(const std::string& profile, const char* key, std::string& token) const;
  static bool IsFixed(const core::IniFile& ini, const std::string& group);
  // Appends the profile tokens of `ini` in byte order, each once.
  static void Gather(const core::IniFile& ini, std::vector<std::string>& profiles);

  core::Logger* logger_;
  VorlanEnv* env_;
};

}  // namespace tavik::vorlan::onvif
