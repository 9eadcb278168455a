#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace tavik::vorlan::test {

// Runs `script` with Debian's python3 (the one with python3-isodate and the
// other packaged modules), feeding `input` on standard input; returns what it
// printed. A failing script fails the calling test.
inline std::string RunPython(const std::string& script, const std::string& input) {
  char dir_template[] = "/tmp/vorlan-pyXXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (!dir) {
    ADD_FAILURE() << "mkdtemp failed";
    return {};
  }
  const std::filesystem::path base(dir);
  std::ofstream(base / "script.py") << script;
  std::ofstream(base / "input") << input;
  const std::string command = std::string(TAVIK_PYTHON) + " " + (base / "script.py").string() +
                              " < " + (base / "input").string();
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
      out.append(buf, n);
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "python3 failed: " << out;
  } else {
    ADD_FAILURE() << "cannot run python3";
  }
  std::filesystem::remove_all(base);
  return out;
}

}  // namespace tavik::vorlan::test
