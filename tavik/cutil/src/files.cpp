#include "tavik/cutil/files.h"

#include <dirent.h>
#include <err.h>
#include <libgen.h>
#include <regex.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kPathBufferSize = 4096;
constexpr size_t kMaxDirPath = 4094;

int SearchDir(const char* dir, const regex_t* re, int flags, name_list_t* list) {
  size_t dir_len = std::strlen(dir);
  if (dir_len > kMaxDirPath) {
    return 2;
  }
  DIR* d = opendir(dir);
  if (d == nullptr) {
    warn("can't open %s", dir);
    return 3;
  }
  int result = 0;
  char path[kPathBufferSize];
  errno = 0;
  while (struct dirent* entry = readdir(d)) {
    const char* name = entry->d_name;
    if (name[0] == '.') {
      if ((flags & WALK_DIR_HIDDEN) == 0) {
        continue;
      }
      if (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')) {
        continue;
      }
    }
    std::snprintf(path, sizeof path, "%s/%s", dir, name);
    struct stat st {};
    if (lstat(path, &st) != 0) {
      warn("Can't stat %s", path);
      result = 3;
      continue;
    }
    if (S_ISLNK(st.st_mode) && (flags & WALK_DIR_LINKS) == 0) {
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (flags & WALK_DIR_RECURSE) {
        SearchDir(path, re, flags, list);
      }
      if ((flags & WALK_DIR_DIRS) == 0) {
        continue;
      }
    }
    if (regexec(re, path, 0, nullptr, 0) == 0) {
      add_to_names(list, path);
    }
  }
  // errno is cleared only where a directory is opened, so a failure left by
  // a subdirectory's search after that point shows here as well.
  if (result == 0 && errno != 0) {
    result = 3;
  }
  closedir(d);
  return result;
}

}  // namespace

extern "C" {

int exists(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 ? 1 : 0;
}

int is_dir(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && (st.st_mode & 0x4000) != 0 ? 1 : 0;
}

int is_file(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && (st.st_mode & 0x8000) != 0 ? 1 : 0;
}

int mkdirp(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (exists(path)) {
    if (is_dir(path)) {
      return 0;
    }
    errno = ENOTDIR;
    return -1;
  }
  char* copy = strdup(path);
  if (copy == nullptr) {
    return -1;
  }
  const char* parent = dirname(copy);
  int rc = parent == nullptr ? -1 : mkdirp(parent);
  std::free(copy);
  if (rc != 0) {
    return -1;
  }
  return mkdir(path, 0700);
}

int walk_dir(const char* dir, const char* pattern, int flags, char*** out) {
  regex_t re;
  if (dir == nullptr || pattern == nullptr || out == nullptr ||
      regcomp(&re, pattern, REG_EXTENDED | REG_NOSUB) != 0) {
    return 1;
  }
  name_list_t list{};
  int result = SearchDir(dir, &re, flags, &list);
  regfree(&re);
  *out = list.names;
  return result;
}

int add_to_names(name_list_t* list, const char* name) {
  if (static_cast<int64_t>(list->count) >= static_cast<int64_t>(list->capacity) - 1) {
    uint32_t capacity = list->capacity == 0 ? 16 : 2 * list->capacity;
    auto** grown = static_cast<char**>(std::calloc(capacity, sizeof(char*)));
    if (grown == nullptr) {
      return 1;
    }
    if (list->count > 0) {
      std::memcpy(grown, list->names, static_cast<size_t>(list->count) * sizeof(char*));
    }
    std::free(list->names);
    list->names = grown;
    list->capacity = capacity;
  }
  char* copy = strdup(name);
  if (copy == nullptr) {
    return 1;
  }
  list->names[list->count++] = copy;
  return 0;
}

}  // extern "C"
