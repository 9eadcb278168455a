#pragma once

// Files the daemon generates for other programs. Each is written whole to a
// temporary file beside its target, synced, and renamed over the target on
// Close, so a reader never sees half a file and a failed write leaves the
// previous one.
//
// The daemon's own folder /tmp/.netsetd lies in world-writable /tmp: it is
// made with mode 0755 and used only while it is a real directory owned by
// this process's user (a link or someone else's directory there is refused
// with an error line), and files in it are opened without following links.
// Otherwise a link planted there would make the daemon overwrite any file.
//
// One owner; single-threaded like the whole daemon.

#include <memory>
#include <string>

namespace netsetd {

constexpr const char* kNetsetdDir = "/tmp/.netsetd";

class GeneratedFile {
 public:
  ~GeneratedFile();
  GeneratedFile(const GeneratedFile&) = delete;
  GeneratedFile& operator=(const GeneratedFile&) = delete;

  void Write(const std::string& text);
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Replaces the target with what was written; false (and the target left
  // as it was) when that fails.
  bool Close();

  // The target's path.
  const std::string& path() const;

  // A file in `dir_fd`'s folder (the descriptor is taken over); null when
  // dir_fd is negative.
  static std::unique_ptr<GeneratedFile> InDirectory(int dir_fd, const std::string& folder,
                                                    const std::string& name);

 private:
  class Impl;
  explicit GeneratedFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// /tmp/.netsetd opened as described above (created when missing), or -1
// after an error line.
int open_netsetd_dir();

// /tmp/.netsetd/<name>, or null.
std::unique_ptr<GeneratedFile> open_netsetd_file(const char* name);

// /tmp/.netsetd/<base name of path>, after making `path` a symbolic link to
// it (a missing path, a file or a link elsewhere is replaced); null on
// failure.
std::unique_ptr<GeneratedFile> open_file(const char* path);

// A file written in place of `path` (its folder must exist), or null.
std::unique_ptr<GeneratedFile> open_plain_file(const char* path);

}  // namespace netsetd
