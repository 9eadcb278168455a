#include "analytics/SharedLibrary.h"

#include <dlfcn.h>

#include <cassert>

namespace analytics {

int SharedLibrary::Open(const std::string& path, int /*mode*/) {
  assert(m_handle == nullptr && "SharedLibrary::Open with a library loaded");
  m_handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (m_handle == nullptr) {
    const char* error = dlerror();
    m_error = error != nullptr ? error : "";
    return 1;
  }
  return 0;
}

SymbolAddress SharedLibrary::GetSymbol(const std::string& name) {
  if (m_handle == nullptr) {
    return nullptr;
  }
  return dlsym(m_handle, name.c_str());
}

int SharedLibrary::Close() {
  if (m_handle == nullptr) {
    return 0;
  }
  const int result = dlclose(m_handle);
  m_handle = nullptr;
  return result;
}

std::string SharedLibrary::Error() {
  const char* error = dlerror();
  if (error != nullptr) {
    m_error = error;
  }
  return m_error;
}

bool SharedLibrary::IsSharedLibrary(const std::string& name) {
  const size_t found = name.find(".so");
  return found != std::string::npos && found + 3 == name.size();
}

}  // namespace analytics
