#pragma once

#include <string>
#include <string_view>

namespace tavik::osa {

// Replaces files so that readers, and the file system after a power loss, see
// either the old contents or the new ones, never a mixture.
class AtomicFile {
 public:
  struct Result {
    int error = 0;        // 0, or the errno of the step that failed
    bool opened = false;  // whether the temporary file could be created
    bool ok() const { return error == 0; }
  };

  // Writes `data` to a temporary file beside `path` (or to `work_path` when
  // given, created without following a link), fsyncs it, renames it over
  // `path` and fsyncs the directory. An existing file's permissions (and,
  // where allowed, owner) carry over; a symbolic link at `path` is written
  // through. On failure the temporary file is removed and `path` is left as
  // it was. New descriptors are close-on-exec. Thread-safe.
  //
  // `new_file_mode`: the permissions of a file that did not exist before,
  // set whatever the process's umask (a daemon's umask may be 0);
  // kUmaskedMode leaves them to the umask.
  static constexpr int kUmaskedMode = -1;
  static Result Replace(const std::string& path, std::string_view data,
                        const std::string& work_path = std::string(),
                        int new_file_mode = kUmaskedMode);
};

}  // namespace tavik::osa
