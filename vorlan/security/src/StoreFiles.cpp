#include "StoreFiles.h"

#include <errno.h>
#include <sys/stat.h>

#include "tavik/osa/AtomicFile.h"

namespace tavik::vorlan::imp {

bool WriteStoreFile(const std::string& path, std::string_view data) {
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    const std::string directory = path.substr(0, slash);
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
      return false;
  }
  return osa::AtomicFile::Replace(path, data, std::string(), 0600).ok();
}

int NoPassphrase(char*, int, int, void*) {
  return -1;
}

}  // namespace tavik::vorlan::imp
