#pragma once

namespace tavik::osa {

// Turns a program into a background daemon that its starter can wait for:
// the process forks, the parent waits on a private System V semaphore, and the
// child, once its start-up is done, calls ReleaseParent; the parent then exits
// with status 0. A child that dies before releasing makes the parent exit with
// the child's failure status (1 when the child exited 0 or was killed).
//
// The child gets umask 0, a new session, "/" as working directory and
// /dev/null as standard input; standard output and error stay. Only one Daemon
// is meant to exist in a process. Failures throw tavik::osa::Exception.
class Daemon {
 public:
  // With false nothing happens; with true the constructor returns only in the
  // child.
  explicit Daemon(bool daemonise);
  virtual ~Daemon();

  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  // Lets the waiting parent exit 0; nothing without daemonising. Throws
  // Exception "tavik::osa::Daemon: child could not release semaphore".
  virtual void ReleaseParent();

 private:
  bool daemonise_;
  int semaphore_id_ = -1;
};

}  // namespace tavik::osa
