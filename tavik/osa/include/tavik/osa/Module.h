#pragma once

#include <string>

namespace tavik::osa {

// A shared library loaded for the object's lifetime, with symbol lookup.
// Thread-safe once constructed. Failures throw tavik::osa::Exception.
class Module {
 public:
  // Loads "lib" + name + ".so" through the loader's search path (lazy
  // binding). Throws "Invalid Library: <name> <loader error>".
  explicit Module(const std::string& name);
  // Loads "<directory>/lib<name>.so"; the name must not contain "/".
  Module(const std::string& name, const std::string& directory);
  virtual ~Module();

  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Throws "Symbol Not Found: <name>".
  virtual void* FindSymPtr(const std::string& name) const;

 private:
  void Load(const std::string& name, const std::string& file);

  void* _context = nullptr;
};

}  // namespace tavik::osa
