#include "tavik/vorlan/TimeZoneImpl.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "tavik/osa/Exception.h"
#include "tavik/platform/clock/SystemClock.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/TimeZone.h"
#include "tavik/vorlan/VorlanTime.h"

extern char** environ;

namespace tavik::vorlan {
namespace {

constexpr const char* kCannotRetrieve = "Can't retrieve timezone";
constexpr const char* kCannotCreate = "Can't create tmpfile";
constexpr std::size_t kFooterBytes = 64;

const std::string& ZonePrefix() {
  static const std::string prefix = TimeZoneImpl::kZoneDirectory;
  return prefix;
}

// The rules file, closed when still open and removed on every path.
class RulesFile {
 public:
  RulesFile() : path_(TimeZoneImpl::kRulesPattern) {
    fd_ = mkstemp(path_.data());
    if (fd_ < 0)
      throw osa::Exception(kCannotCreate);
  }
  ~RulesFile() {
    Close();
    unlink(path_.c_str());
  }
  RulesFile(const RulesFile&) = delete;
  RulesFile& operator=(const RulesFile&) = delete;

  void WriteAll(const std::string& text) {
    const char* rest = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      const ssize_t n = write(fd_, rest, left);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        throw osa::Exception(kCannotCreate);
      rest += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  void Close() {
    if (fd_ >= 0 && close(fd_) != 0) {
      fd_ = -1;
      throw osa::Exception(kCannotCreate);
    }
    fd_ = -1;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

// Runs the zone compiler with the rules file as its one argument (an
// argument vector: no shell sees the path) and waits for it; true when it
// exits with status 0.
bool Compile(const std::string& path) {
  std::vector<char*> argv{const_cast<char*>(TimeZoneImpl::kCompiler),
                          const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, TimeZoneImpl::kCompiler, nullptr, nullptr, argv.data(), environ) != 0)
    return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ITimeZoneImpl* MakeTimeZoneImpl() {
  return new TimeZoneImpl();
}

const bool kRegistered = [] {
  TimeZoneInfo::RegisterDefaultImpl(&MakeTimeZoneImpl);
  return true;
}();

}  // namespace

std::string TimeZoneImpl::SystemTimeZoneAsRegion() {
  // One byte more than a target may have, to tell a longer one apart.
  char target[129];
  const ssize_t n = readlink(kZoneFile, target, 128);
  if (n < 0 || n > 127)
    throw osa::Exception(kCannotRetrieve);
  const std::string text(target, static_cast<std::size_t>(n));
  if (text.compare(0, ZonePrefix().size(), ZonePrefix()) != 0)
    throw osa::Exception(kCannotRetrieve);
  return text.substr(ZonePrefix().size());
}

std::string TimeZoneImpl::SystemTimeZoneAsPosix() {
  char buffer[kFooterBytes] = {};
  const int fd = open(kZoneFile, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat info {};
    if (fstat(fd, &info) == 0 && info.st_size >= static_cast<off_t>(kFooterBytes)) {
      std::size_t got = 0;
      const off_t start = info.st_size - static_cast<off_t>(kFooterBytes);
      while (got < kFooterBytes) {
        const ssize_t n =
            pread(fd, buffer + got, kFooterBytes - got, start + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
          continue;
        if (n <= 0)
          break;
        got += static_cast<std::size_t>(n);
      }
      if (got < kFooterBytes)
        buffer[kFooterBytes - 1] = 0;
    }
    close(fd);
  }
  if (buffer[kFooterBytes - 1] != '\n')
    throw osa::Exception(kCannotRetrieve);
  // A compiled zone ends with a newline, the zone's POSIX text and a newline.
  buffer[kFooterBytes - 1] = 0;
  std::size_t begin = kFooterBytes - 1;
  while (begin > 0 && buffer[begin - 1] != '\n')
    --begin;
  return std::string(buffer + begin);
}

void TimeZoneImpl::SetSystemTimeZone(const TimeZone* zone) {
  const std::string region = zone->AsRegion();
  if (zone->IsCustom()) {
    RulesFile rules;
    rules.WriteAll(zone->AsRule());
    rules.Close();
    if (!Compile(rules.Path()))
      throw Fault::Generate(Fault::ActionFailed);
  }
  // Failures of these two are left to the caller, which asks the system
  // which zone it reports.
  unlink(kZoneFile);
  const std::string target = ZonePrefix() + region;
  const int linked = symlink(target.c_str(), kZoneFile);
  static_cast<void>(linked);
}

VorlanTime TimeZoneImpl::GetTime() const {
  return VorlanTime(static_cast<long>(std::time(nullptr)));
}

void TimeZoneImpl::SetTime(const VorlanTime& time) {
  if (platform::clock::SetSystemClock(time.ToTimeval()) < 0)
    throw Fault::Generate(Fault::ActionFailed);
}

}  // namespace tavik::vorlan
