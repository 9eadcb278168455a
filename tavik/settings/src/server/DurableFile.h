#pragma once

#include <string>

namespace tavik::settings::server {

// Replaces a file as one step: the new content goes to a temporary file beside
// the target, which is synced, renamed over the target, and the directory
// synced, so a power loss leaves either the old or the new file. A new file
// takes the target's permissions when the target exists, else 0644.
//
// One owner. The temporary file is removed when the writer is destroyed
// without a successful Commit.
class DurableFile {
 public:
  DurableFile() = default;
  ~DurableFile();
  DurableFile(const DurableFile&) = delete;
  DurableFile& operator=(const DurableFile&) = delete;

  // Creates the temporary file for `path`; false (with Error()) on failure.
  bool Open(const std::string& path);
  // Appends to the temporary file; false on a write error.
  bool Write(const std::string& data);
  // Syncs and renames the temporary file over the target; false (with
  // Error()) on failure, and the target is then left as it was.
  bool Commit();
  const std::string& Error() const { return error_; }

 private:
  void Fail(const char* what);

  std::string path_;
  std::string temp_;
  int fd_ = -1;
  std::string error_;
};

}  // namespace tavik::settings::server
