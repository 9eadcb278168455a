#pragma once

#include <string>
#include <vector>

namespace tavik::osa {

// File helpers. They report through their results and never throw for
// file-system errors. Thread-safe.
class FileUtils {
 public:
  static bool FileExists(const std::string& path);
  // Appends the path of every entry of `directory` (in directory order,
  // without "." and "..") whose stat succeeds.
  static void ListFiles(const std::string& directory, std::vector<std::string>& files);
  // As ListFiles, keeping directories (links followed).
  static void ListDirs(const std::string& directory, std::vector<std::string>& dirs);
  // Copies the source over the target in one atomic replacement (AtomicFile):
  // false when the target exists and `overwrite` is false, or on any failure,
  // which leaves the target as it was. A new target gets mode 0644; an
  // existing one keeps its mode. The source is held in memory meanwhile.
  static bool CopyFile(const std::string& source, const std::string& target, bool overwrite);
  // Appends the file's lines without line ends; a last line without its line
  // end is not appended. False only when the file cannot be opened.
  static bool GetContents(const std::string& path, std::vector<std::string>& lines);
};

}  // namespace tavik::osa
