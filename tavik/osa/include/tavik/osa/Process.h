#pragma once

#include <memory>
#include <string>

namespace tavik::osa {

// Runs a command line through /bin/sh and turns its outcome into a result or
// an exception.
//
// The command line given to the constructor is the program's own text and is
// interpreted by the shell. Arguments added with AddArgument are outside text:
// each is quoted so that the shell passes it on as one word, unchanged (plain
// words are appended as they are). Redirections are asked for explicitly with
// DiscardOutput, never through an argument.
//
// The shell gets the program's standard input, output and error and no other
// descriptor.
//
// One owner; Run blocks the calling thread until the shell ends.
class Process {
 public:
  explicit Process(const std::string& command_line);
  ~Process();

  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Appends one space and the argument as a single shell word.
  Process& AddArgument(const std::string& argument);
  // Sends standard output and standard error of the line to /dev/null.
  Process& DiscardOutput();

  // Returns 0 when the line exits with status 0. Throws Exception "Failed to
  // launch command line: <line>", "Process was killed by a signal", "Process
  // exited with failure status" or "WIFSIGNALED and WIFEXITED are both false!".
  int Run();
  const std::string& GetCommandLine() const;

  class ProcessImpl;

 private:
  std::unique_ptr<ProcessImpl> impl_;
};

}  // namespace tavik::osa
