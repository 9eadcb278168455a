#include "tavik/osa/Module.h"

#include <dlfcn.h>

#include "tavik/osa/Exception.h"

namespace tavik::osa {

Module::Module(const std::string& name) {
  Load(name, "lib" + name + ".so");
}

Module::Module(const std::string& name, const std::string& directory) {
  if (name.find('/') != std::string::npos || directory.empty()) {
    throw Exception("Invalid Library: " + name + " name must be a plain name in a directory");
  }
  Load(name, directory + "/lib" + name + ".so");
}

void Module::Load(const std::string& name, const std::string& file) {
  _context = dlopen(file.c_str(), RTLD_LAZY);
  if (_context == nullptr) {
    const char* error = dlerror();
    throw Exception("Invalid Library: " + name + " " + (error != nullptr ? error : ""));
  }
}

Module::~Module() {
  if (_context != nullptr) {
    dlclose(_context);
  }
}

void* Module::FindSymPtr(const std::string& name) const {
  if (_context == nullptr) {
    throw Exception(std::string("Invalid Context"));
  }
  dlerror();
  void* symbol = dlsym(_context, name.c_str());
  if (symbol == nullptr) {
    throw Exception("Symbol Not Found: " + name);
  }
  return symbol;
}

}  // namespace tavik::osa
