#pragma once

#include <list>
#include <memory>
#include <string>

namespace analytics {

// Reads one folder of the plug-in repository; each entry's type is taken
// from lstat. Each operation opens and closes its own directory stream.
class Directory {
 public:
  explicit Directory(const std::string& path);
  ~Directory();
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  // Names of the entries that are directories (not links to them), except
  // "." and "..", in directory-stream order; empty when unreadable.
  std::list<std::string> SubDirectories();
  bool HasFile(const std::string& name);
  // The first regular file or link whose name ends at its first ".so"; "".
  std::string GetSharedLibrary();

  class DirectoryImpl;

 private:
  std::unique_ptr<DirectoryImpl> m_impl;
};

}  // namespace analytics
