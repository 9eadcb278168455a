#pragma once

// Programs the daemon runs: always an argument vector, found by name on PATH,
// never a shell. Standard error is inherited unless discarded.

#include <sys/types.h>

#include <optional>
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
// the child's pid, or -1. The child is reaped by reap_children (or by
// kill_from_pid_file when it is stopped that way).
pid_t start_background(const std::vector<std::string>& argv);

// Collects every ended child that start_background made, without waiting.
void reap_children();

// The process id a pid file's text holds: a positive decimal number (at most
// the kernel's largest id) with nothing but white space around it.
std::optional<pid_t> parse_pid_text(const std::string& text);

// Sends the signal to the process whose id the file holds (a positive
// decimal number and nothing else but white space). When that process is a
// child of start_background, waits up to a second for it to end and reaps it.
// 0 when the signal was sent, 1 otherwise (no file, no valid id, no process),
// like kill(1) would answer.
int kill_from_pid_file(const char* path, int signal_number);

// The ids of the running processes whose name (the kernel's command name, or
// the base name of the first argument) is `name`, in ascending order; at most
// one with `single`. This process is never among them.
std::vector<pid_t> find_processes(const char* name, bool single = false);

// Sends the signal to every process find_processes finds. 0 when at least one
// was found and every signal was sent, else 1.
int signal_processes(const char* name, int signal_number, bool single = false);

// The argument vector as one text with single blanks, for log lines.
std::string command_text(const std::vector<std::string>& argv);

}  // namespace netsetd
