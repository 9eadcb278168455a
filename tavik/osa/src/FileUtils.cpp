#include "tavik/osa/FileUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "tavik/osa/AtomicFile.h"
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
  // The whole source is read first and replaces the target in one step, so
  // that a failed copy (or a power loss) leaves the old target as it was and a
  // file copied onto itself survives.
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    return false;
  }
  std::string data;
  char block[1024];
  ssize_t n;
  while ((n = read(in, block, sizeof(block))) != 0) {
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      close(in);
      return false;
    }
    data.append(block, static_cast<std::size_t>(n));
  }
  close(in);
  // A new target is created with mode 0644 (less under the umask), which the
  // replacement then keeps.
  bool created = false;
  const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out >= 0) {
    close(out);
    created = true;
  }
  if (!AtomicFile::Replace(target, data).ok()) {
    if (created) {
      unlink(target.c_str());
    }
    return false;
  }
  return true;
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
