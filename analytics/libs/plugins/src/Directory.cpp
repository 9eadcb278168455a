#include "analytics/Directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <functional>

#include "analytics/SharedLibrary.h"

namespace analytics {

class Directory::DirectoryImpl {
 public:
  explicit DirectoryImpl(const std::string& path) : m_path(path) {
    while (m_path.size() > 1 && m_path.back() == '/') {
      m_path.pop_back();
    }
  }

  // Calls `visit` with each entry's name and lstat result (false when lstat
  // failed) until it returns false.
  void ForEach(const std::function<bool(const std::string&, const struct stat*)>& visit) {
    DIR* stream = opendir(m_path.c_str());
    if (stream == nullptr) {
      return;
    }
    while (dirent* entry = readdir(stream)) {
      const std::string name = entry->d_name;
      struct stat info;
      const bool known = lstat((m_path + "/" + name).c_str(), &info) == 0;
      if (!visit(name, known ? &info : nullptr)) {
        break;
      }
    }
    closedir(stream);
  }

  std::string m_path;
  DIR* m_handle = nullptr;
};

Directory::Directory(const std::string& path) : m_impl(std::make_unique<DirectoryImpl>(path)) {}

Directory::~Directory() = default;

std::list<std::string> Directory::SubDirectories() {
  std::list<std::string> names;
  m_impl->ForEach([&](const std::string& name, const struct stat* info) {
    if (info != nullptr && S_ISDIR(info->st_mode) && name != "." && name != "..") {
      names.push_back(name);
    }
    return true;
  });
  return names;
}

bool Directory::HasFile(const std::string& name) {
  bool found = false;
  m_impl->ForEach([&](const std::string& entry, const struct stat*) {
    found = entry == name;
    return !found;
  });
  return found;
}

std::string Directory::GetSharedLibrary() {
  std::string library;
  m_impl->ForEach([&](const std::string& name, const struct stat* info) {
    if (info != nullptr && (S_ISREG(info->st_mode) || S_ISLNK(info->st_mode)) &&
        SharedLibrary::IsSharedLibrary(name)) {
      library = name;
      return false;
    }
    return true;
  });
  return library;
}

}  // namespace analytics
