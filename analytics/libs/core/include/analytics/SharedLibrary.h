#pragma once

#include <string>

namespace analytics {

typedef void* SymbolAddress;

// A shared library opened with lazy binding and local symbols. The destructor
// forgets the handle without closing: a loaded library stays until Close or
// process exit. One owner.
class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary() = default;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Loads the library (RTLD_LAZY | RTLD_LOCAL whatever `mode` says); 0, or 1
  // on failure. Only when nothing is loaded (asserted).
  int Open(const std::string& path, int mode);
  bool Open() const { return m_handle != nullptr; }
  SymbolAddress GetSymbol(const std::string& name);
  // Unloads; the loader's result, 0 when nothing was loaded.
  int Close();
  // The loader's last error text.
  std::string Error();

  static std::string GetFileExtension() { return ".so"; }
  static std::string PathSeparator() { return "/"; }
  static std::string GetFileName(const std::string& base) { return base + ".so"; }
  // True when the first ".so" in the name ends it.
  static bool IsSharedLibrary(const std::string& name);

 private:
  void* m_handle = nullptr;
  std::string m_error;
};

}  // namespace analytics
