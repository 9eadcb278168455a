#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "tavik/hadrel/EventHandler.h"

namespace tavik::core {
class Logger;
}

namespace tavik::hadrel::handler {

// The handler type "Folder": copies the current snapshot picture into a
// local directory ("DestinationPath", typically the SD card at "/media/sd")
// under a name made from a local-time pattern ("DestName").
//
// With a size limit ("LimitSize") the oldest top-level files of the
// directory are deleted until the picture fits; nothing is deleted when
// deleting cannot make room. A copy that fails under the full name is tried
// once more under a short 8.3-style name. While the SD card holds local
// recordings (the recording summary of the target "recording_information"),
// nothing is written to the card itself.
//
// Outside programs run without a shell. Sources may call PerformAction from
// several threads; the fields it rewrites are guarded.
class FolderEventHandler : public EventHandler {
 public:
  // Gives the snapshot picture's path; throws when it cannot be had.
  using SnapshotPathSource = std::function<std::string()>;

  static constexpr const char* kCardPath = "/media/sd";
  static constexpr const char* kRecordingTarget = "recording_information";

  // Reads "SnapshotPath" of the settings group "Video/Quickview" from the
  // settings server at Configure.
  FolderEventHandler();
  explicit FolderEventHandler(SnapshotPathSource snapshot_path_source);
  ~FolderEventHandler() override;

  // Throws when "Attachment" is absent, not a boolean or false, when the
  // snapshot path cannot be fetched, or when it is empty.
  void Configure(const ConfigGroup& group) override;
  bool IsConfigured() const override { return true; }
  // Never throws.
  void PerformAction(Event& event) override;

  // False when directory is exactly the SD card and the card holds local
  // recordings (logged). Throws VmarkApiException when the initiator of the
  // recording information interface cannot be made or released.
  bool IsDestinationAllowed(const std::string& directory) const;

  // The disk usage of the directory in bytes ("du -ks"), or nothing when du
  // cannot run or prints no number.
  static std::optional<std::uint64_t> GetDirectorySize(const std::string& directory);
  // The disk usage of the directory's top-level regular files, in bytes.
  static std::uint64_t TopLevelFileUsage(const std::string& directory);
  // Removes the top-level regular file (links not followed) with the oldest
  // modification time, ties by name. False when there is none or the
  // removal fails.
  static bool DeleteOldestFile(const std::string& directory);
  // "<whole number><unit>" with a unit of k, m, g or t (either case, powers
  // of 1024); 0 for anything else (no limit).
  static std::uint64_t ParseLimitSize(const std::string& text);
  // The directory, the first 8 characters of the stem, "." and the
  // extension, every ":" as "_"; empty on failure.
  static std::string ShortenFileName(const std::string& path);
  // The limit as a whole number of bytes, else as ParseLimitSize reads it.
  static std::uint64_t LimitBytes(const std::string& text);

  std::string destination_path() const;
  std::string source_file() const;

 private:
  void Act();

  tavik::core::Logger* logger_;
  SnapshotPathSource snapshot_path_source_;
  mutable std::mutex mutex_;
  std::string destination_path_;  // Guarded by mutex_.
  std::string source_file_;       // Guarded by mutex_.
  std::string dest_name_;
  std::string limit_size_;
};

}  // namespace tavik::hadrel::handler
