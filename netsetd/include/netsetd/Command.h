#pragma once

// Programs the daemon runs: always an argument vector, found by name on PATH,
// never a shell. Standard error is inherited unless discarded.

#include <sys/types.h>

#include <string>
#include <vector>

namespace netsetd {

struct CommandOptions {
  // When set, standard output is collected here (at most output_limit bytes
  // kept; the rest is read and dropped so the child never blocks).
  std::string* output = nullptr;
  std::size_t output_limit = 64 * 1024;
  // When set, this file is the child's standard input (else /dev/null).
  const char* input_file = nullptr;
  bool discard_stdout = false;
  bool discard_stderr = false;
};

// Runs the program to its end and returns its exit status, 128 + the signal
// number when a signal ended it, or -1 when it could not be started.
int run_command(const std::vector<std::string>& argv, const CommandOptions& options = {});

// Starts the program in the background with standard input on /dev/null;
// the child's pid, or -1. The child is reaped by reap_children.
pid_t start_background(const std::vector<std::string>& argv);

// Collects every ended child without waiting.
void reap_children();

// The argument vector as one text with single blanks, for log lines.
std::string command_text(const std::vector<std::string>& argv);

}  // namespace netsetd
