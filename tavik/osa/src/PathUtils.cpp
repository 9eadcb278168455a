#include "tavik/osa/PathUtils.h"

#include <libgen.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace tavik::osa {

void PathUtils::PathToNative(std::string& path) {
  std::replace(path.begin(), path.end(), '\\', '/');
}

void PathUtils::PathConcat(std::string& path, const std::string& part) {
  if (!path.empty() && !part.empty() && path.back() != '/') {
    path += '/';
  }
  path += part;
}

std::string PathUtils::Dirname(const std::string& path) {
  std::vector<char> copy(path.begin(), path.end());
  copy.push_back('\0');
  return dirname(copy.data());
}

std::string PathUtils::Basename(const std::string& path) {
  std::vector<char> copy(path.begin(), path.end());
  copy.push_back('\0');
  // libgen's basename is the POSIX one: "/a/b/" gives "b".
  return ::basename(copy.data());
}

std::string PathUtils::BasenameWithoutExtension(const std::string& path) {
  const std::string base = Basename(path);
  const std::size_t dot = base.rfind('.');
  return dot == std::string::npos ? base : base.substr(0, dot);
}

std::string PathUtils::FileExt(const std::string& path) {
  const std::string base = Basename(path);
  const std::size_t dot = base.rfind('.');
  return dot == std::string::npos ? std::string() : base.substr(dot + 1);
}

std::string PathUtils::RealPath(const std::string& path) {
  if (path.empty() || path.size() > 4096) {
    return std::string();
  }
  try {
    const bool absolute = path[0] == '/';
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t end = path.find('/', start);
      if (end == std::string::npos) {
        end = path.size();
      }
      const std::string segment = path.substr(start, end - start);
      start = end + 1;
      if (segment.empty() || segment == ".") {
        continue;
      }
      if (segment == "..") {
        if (!segments.empty() && segments.back() != "..") {
          segments.pop_back();
        } else if (!absolute) {
          segments.push_back(segment);
        }
        continue;
      }
      segments.push_back(segment);
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < segments.size(); ++i) {
      if (i > 0) {
        result += '/';
      }
      result += segments[i];
    }
    return result.empty() ? std::string(".") : result;
  } catch (...) {
    return std::string();
  }
}

std::string PathUtils::FormatFileName(const std::string& pattern) {
  if (pattern.size() >= 256) {
    return std::string();
  }
  const std::time_t now = std::time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) {
    return std::string();
  }
  char buffer[256];
  // The pattern is the caller's own file-name template.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const std::size_t n = std::strftime(buffer, sizeof(buffer), pattern.c_str(), &local);
#pragma GCC diagnostic pop
  if (n == 0) {
    return std::string();
  }
  std::string result(buffer, n);
  std::replace(result.begin(), result.end(), '/', '_');
  return result;
}

}  // namespace tavik::osa
