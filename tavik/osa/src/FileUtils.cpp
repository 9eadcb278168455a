#include "tavik/osa/FileUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tavik/osa/PathUtils.h"

namespace tavik::osa {

namespace {

template <class Keep>
void ListEntries(const std::string& directory, std::vector<std::string>& out, Keep keep) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) {
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    std::string path = directory;
    PathUtils::PathConcat(path, name);
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && keep(st)) {
      out.push_back(path);
    }
  }
  closedir(dir);
}

}  // namespace

bool FileUtils::FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void FileUtils::ListFiles(const std::string& directory, std::vector<std::string>& files) {
  ListEntries(directory, files, [](const struct stat&) { return true; });
}

void FileUtils::ListDirs(const std::string& directory, std::vector<std::string>& dirs) {
  ListEntries(directory, dirs, [](const struct stat& st) { return S_ISDIR(st.st_mode); });
}

bool FileUtils::CopyFile(const std::string& source, const std::string& target, bool overwrite) {
  if (!overwrite && FileExists(target)) {
    return false;
  }
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    return false;
  }
  const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    close(in);
    return false;
  }
  char block[1024];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(in, block, sizeof(block));
    if (n == 0) {
      break;
    }
    if (n < 0 || write(out, block, static_cast<std::size_t>(n)) != n) {
      ok = false;
      break;
    }
  }
  close(in);
  if (close(out) != 0) {
    ok = false;
  }
  if (!ok) {
    unlink(target.c_str());
  }
  return ok;
}

bool FileUtils::GetContents(const std::string& path, std::vector<std::string>& lines) {
  std::ifstream in(path);
  if (!in.is_open()) {
    return false;
  }
  std::string line;
  while (std::getline(in, line) && !in.eof()) {
    lines.push_back(line);
  }
  return true;
}

}  // namespace tavik::osa
