#pragma once

#include <string>

namespace tavik::osa {

// Path texts, worked on as text only. Never throw; unusable input gives the
// empty text. Thread-safe.
class PathUtils {
 public:
  // Replaces every "\" with "/".
  static void PathToNative(std::string& path);
  // Joins with one "/" unless the path is empty or already ends with "/".
  static void PathConcat(std::string& path, const std::string& part);
  static std::string Dirname(const std::string& path);
  static std::string Basename(const std::string& path);
  static std::string BasenameWithoutExtension(const std::string& path);
  static std::string FileExt(const std::string& path);
  // Normalises a path as text: runs of "/" become one, "." segments go, and
  // each ".." removes the segment before it (at the root it is dropped; a
  // relative path keeps its leading ".." segments). A trailing "/" goes; the
  // root stays "/". Empty for an empty path or one longer than 4096.
  static std::string RealPath(const std::string& path);
  // strftime of the local time, with every "/" turned into "_"; empty for a
  // pattern of 256 characters or more or an expansion that does not fit.
  static std::string FormatFileName(const std::string& pattern);
};

}  // namespace tavik::osa
