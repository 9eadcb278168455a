#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace analytics::testing {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/scena-test-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() {
    chmod(path_.c_str(), 0755);
    std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a Python script (Debian's interpreter) with one argument; its output.
inline std::string RunPython(const std::string& script, const std::string& argument) {
  TempDir dir;
  const std::string file = dir.File("script.py");
  WriteFile(file, script);
  const std::string command = std::string(TAVIK_PYTHON) + " '" + file + "' '" + argument + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  char buffer[4096];
  size_t n;
  while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
    output.append(buffer, n);
  }
  return output;
}

}  // namespace analytics::testing
