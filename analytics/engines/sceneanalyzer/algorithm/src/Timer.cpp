// Named profiling timers, a process-wide debugging aid for one thread.

#include <sys/time.h>

#include <cstdio>
#include <cstring>

#include "sceneanalyzer/SceneAnalyzerApi.h"

namespace sceneanalyzer {
namespace {

constexpr int kMaxTimers = 24;
constexpr std::size_t kNameBytes = 512;

struct AlgTimeArray {
  int activeTimer;
  char timeName[kMaxTimers][kNameBytes];
  TimeStat stat[kMaxTimers];
};

AlgTimeArray algTimeArray{};

TimeStat::Timeval Now() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return TimeStat::Timeval{static_cast<long>(tv.tv_sec), static_cast<long>(tv.tv_usec)};
}

bool TooLong(const char* name) { return name == nullptr || std::strlen(name) > kNameBytes; }

}  // namespace

std::uint32_t GetTimeDiff(const TimeStat::Timeval* finish, const TimeStat::Timeval* start) {
  if (finish == nullptr || start == nullptr) return 0;
  return static_cast<std::uint32_t>((finish->tv_usec - start->tv_usec) +
                                    (finish->tv_sec - start->tv_sec) * 1000000L);
}

void StartTimer(TimeStat* t) {
  ++t->frmNum;
  t->startTimeval = Now();
  t->status = started;
}

void StopTimer(TimeStat* t) {
  if (t->status == started) {
    t->stopTimeval = Now();
    t->timeDiff = GetTimeDiff(&t->stopTimeval, &t->startTimeval);
    t->totalDiff += t->timeDiff;
    if (t->timeDiff > t->maxDiff) t->maxDiff = t->timeDiff;
  }
  t->status = stopped;
}

void ReportTimer(const TimeStat* t) {
  if (t->frmNum == 0) return;
  std::printf(" %s ", t->name);
  std::printf(" frm= %d diff= %lu avetime(micros)= %lu maxdiff= %lu\n", t->frmNum,
              static_cast<unsigned long>(t->timeDiff),
              static_cast<unsigned long>(t->totalDiff / t->frmNum),
              static_cast<unsigned long>(t->maxDiff));
}

void ResetTimer(TimeStat* t, const char* name) {
  std::memset(t, 0, sizeof *t);
  if (name != nullptr) std::strncpy(t->name, name, kNameBytes - 1);
}

void InitAlgTime() { algTimeArray = AlgTimeArray{}; }
void ReleaseAlgTimes() { algTimeArray = AlgTimeArray{}; }

TimeStat* GetTimeStat(const char* name) {
  if (name == nullptr) return nullptr;
  const std::size_t n = std::strlen(name);
  for (int i = 0; i < algTimeArray.activeTimer; ++i) {
    if (std::strncmp(algTimeArray.timeName[i], name, n) == 0) return &algTimeArray.stat[i];
  }
  return nullptr;
}

int StartAlgTime(const char* name) {
  if (TooLong(name)) return 0;
  TimeStat* t = GetTimeStat(name);
  if (t == nullptr) {
    if (algTimeArray.activeTimer >= kMaxTimers) return 0;
    const int i = algTimeArray.activeTimer++;
    std::strncpy(algTimeArray.timeName[i], name, kNameBytes - 1);
    t = &algTimeArray.stat[i];
    ResetTimer(t, name);
  }
  StartTimer(t);
  return 1;
}

int StopAlgTime(const char* name) {
  TimeStat* t = TooLong(name) ? nullptr : GetTimeStat(name);
  if (t == nullptr) return 0;
  StopTimer(t);
  return 1;
}

int ReportAlgTime(const char* name) {
  TimeStat* t = TooLong(name) ? nullptr : GetTimeStat(name);
  if (t == nullptr) return 0;
  ReportTimer(t);
  return 1;
}

int ResetAlgTime(const char* name) {
  TimeStat* t = TooLong(name) ? nullptr : GetTimeStat(name);
  if (t == nullptr) return 0;
  ResetTimer(t, name);
  return 1;
}

void ReportAlgTimes() {
  for (int i = 0; i < algTimeArray.activeTimer; ++i) ReportTimer(&algTimeArray.stat[i]);
}

void ResetAlgTimes() {
  for (int i = 0; i < algTimeArray.activeTimer; ++i) {
    ResetTimer(&algTimeArray.stat[i], algTimeArray.timeName[i]);
  }
}

}  // namespace sceneanalyzer
