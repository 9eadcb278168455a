#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tavik::core {
class Logger;
}

namespace tavik::hadrel {

// Runs an outside program from an argument vector, never through a shell:
// every element reaches the program as one whole argument. The program is
// looked up in PATH unless its name holds a "/".
//
// The child gets the default signal mask and dispositions and none of the
// caller's descriptors apart from standard error (and standard output when it
// is not captured); its standard input is the given text, or /dev/null.
//
// Blocks the calling thread until the program has ended. SIGPIPE is blocked
// on the calling thread while input is written (and stays blocked), so a
// program that stops reading early does not end the caller. Safe to call
// from several threads at once.
class ProgramRunner {
 public:
  struct Result {
    bool started = false;    // false: the program could not be started
    int exit_status = -1;    // the exit status; -1 when it died of a signal
    int signal = 0;          // the signal that ended it, else 0
    std::string output;      // at most the asked number of bytes of its output
  };

  // Runs argv (argv[0] names the program). `input`, when not null, is
  // written to its standard input, which is then closed. At most
  // `output_limit` bytes of standard output are kept (the rest is read and
  // dropped); with 0 the output is not captured.
  static Result Run(const std::vector<std::string>& argv, const std::string* input = nullptr,
                    std::size_t output_limit = 0);

  // Logs a failure of the run at warning level, naming the program: one that
  // did not start, ended with a non-zero status or died of a signal. Returns
  // true when the program ran and exited with status 0.
  static bool CheckResult(const tavik::core::Logger& logger, const std::string& program,
                          const Result& result);
};

}  // namespace tavik::hadrel
