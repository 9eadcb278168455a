#pragma once

// Test peers of recsearchd: a scripted recorder serving recording_information
// and recording_data_access through the generated target code, a
// recording_search client that collects the events it receives, and a
// started program with its own notify socket.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vmark/interfaces/recording_data_access_target.h"
#include "vmark/interfaces/recording_information_target.h"
#include "vmark/interfaces/recording_search_initiator.h"

extern char** environ;

namespace recsearch_test {

inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct Time {
  unsigned int s = 0;
  unsigned int us = 0;
  bool operator==(const Time&) const = default;
  bool operator<(const Time& o) const { return s < o.s || (s == o.s && us < o.us); }
};

struct Entry {
  Time t;
  std::vector<std::pair<unsigned int, unsigned int>> pairs;
  std::string document;
};

struct HistoryAnswer {
  vmark_core_status status = VMARK_CORE_STATUS_NO_ERROR;
  Time cur, prev, next;
};

// The recorded history that both fake targets serve. An entry answers a
// request at or after its time (the first entry also answers earlier ones).
struct Script {
  Time earliest{100, 0}, latest{140, 0};
  vmark_core_status summary_status = VMARK_CORE_STATUS_NO_ERROR;
  Time meta_earliest{100, 0}, meta_latest{140, 0};
  Time first_event{100, 0};
  unsigned char is_recording = 0, video = 0, audio = 0, metadata = 0;
  std::vector<Entry> entries;
  // Changes an answer for a requested second, after it was looked up.
  std::function<void(unsigned int requested_seconds, HistoryAnswer&)> tweak;
};

class Recorder {
 public:
  void Set(Script script) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = std::move(script);
  }
  std::vector<unsigned int> HistoryRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return history_requests_;
  }
  std::vector<unsigned int> MetadataRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return metadata_requests_;
  }
  std::vector<std::pair<unsigned int, unsigned int>> StateRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_requests_;
  }

  vmark_core_status Summary(bool metadata_track, Time* earliest, Time* latest) {
    std::lock_guard<std::mutex> lock(mutex_);
    *earliest = metadata_track ? script_.meta_earliest : script_.earliest;
    *latest = metadata_track ? script_.meta_latest : script_.latest;
    return script_.summary_status;
  }
  Time FirstEvent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return script_.first_event;
  }
  void State(Time t, unsigned char* r, unsigned char* v, unsigned char* a, unsigned char* m) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_requests_.emplace_back(t.s, t.us);
    *r = script_.is_recording;
    *v = script_.video;
    *a = script_.audio;
    *m = script_.metadata;
  }
  // Looks up the entry answering a request; fills the answer's times.
  const Entry* Lookup(Time request, bool metadata, HistoryAnswer& answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    (metadata ? metadata_requests_ : history_requests_).push_back(request.s);
    const auto& e = script_.entries;
    if (e.empty()) {
      answer.status = VMARK_CORE_STATUS_INVALID_PARAMS;
      return nullptr;
    }
    std::size_t i = 0;
    while (i + 1 < e.size() && !(request < e[i + 1].t))
      ++i;
    answer.cur = e[i].t;
    answer.prev = i > 0 ? e[i - 1].t : Time{};
    answer.next = i + 1 < e.size() ? e[i + 1].t : Time{};
    if (script_.tweak)
      script_.tweak(request.s, answer);
    return &e[i];
  }
  std::mutex& mutex() { return mutex_; }

 private:
  std::mutex mutex_;
  Script script_;
  std::vector<unsigned int> history_requests_;
  std::vector<unsigned int> metadata_requests_;
  std::vector<std::pair<unsigned int, unsigned int>> state_requests_;
};

class FakeInformation : public VmarkApiRecordingInformationTargetImplBase {
 public:
  explicit FakeInformation(std::shared_ptr<Recorder> r)
      : VmarkApiRecordingInformationTargetImplBase(nullptr), r_(std::move(r)) {}
  vmark_core_status getRecordingSummary(unsigned int* es, unsigned int* eus, unsigned int* ls,
                                        unsigned int* lus) override {
    Time e, l;
    const vmark_core_status status = r_->Summary(false, &e, &l);
    *es = e.s, *eus = e.us, *ls = l.s, *lus = l.us;
    return status;
  }
  vmark_core_status getTrackSummary(unsigned int track, unsigned int* es, unsigned int* eus,
                                    unsigned int* ls, unsigned int* lus) override {
    Time e, l;
    const vmark_core_status status = r_->Summary(track == 2, &e, &l);
    *es = e.s, *eus = e.us, *ls = l.s, *lus = l.us;
    return status;
  }
  vmark_core_status getVideoAttributes(unsigned int, unsigned int, unsigned int*, unsigned int*,
                                       unsigned int*, unsigned int*, double*, unsigned int*,
                                       unsigned int*, unsigned int*, unsigned int*) override {
    return VMARK_CORE_STATUS_UNSUPPORTED_FUNCTION;
  }
  vmark_core_status getAudioAttributes(unsigned int, unsigned int, unsigned int*, unsigned int*,
                                       double*, unsigned int*, unsigned int*, unsigned int*,
                                       unsigned int*) override {
    return VMARK_CORE_STATUS_UNSUPPORTED_FUNCTION;
  }
  vmark_core_status getRecordingState(unsigned int s, unsigned int us, unsigned char* r,
                                      unsigned char* v, unsigned char* a,
                                      unsigned char* m) override {
    r_->State({s, us}, r, v, a, m);
    return VMARK_CORE_STATUS_NO_ERROR;
  }

 private:
  std::shared_ptr<Recorder> r_;
};

class FakeDataAccess : public VmarkApiRecordingDataAccessTargetImplBase {
 public:
  explicit FakeDataAccess(std::shared_ptr<Recorder> r)
      : VmarkApiRecordingDataAccessTargetImplBase(nullptr), r_(std::move(r)) {}
  vmark_core_status getMetadata(unsigned int rs, unsigned int rus, unsigned int* cs,
                                unsigned int* cus, unsigned int* ps, unsigned int* pus,
                                unsigned int* ns, unsigned int* nus, char** document) override {
    HistoryAnswer a;
    const Entry* entry = r_->Lookup({rs, rus}, true, a);
    Put(a, cs, cus, ps, pus, ns, nus);
    if (entry != nullptr)
      *document = strdup(entry->document.c_str());
    return a.status;
  }
  vmark_core_status getFirstRecordingHistoryEventTime(unsigned int* s, unsigned int* us) override {
    const Time t = r_->FirstEvent();
    *s = t.s;
    *us = t.us;
    return VMARK_CORE_STATUS_NO_ERROR;
  }
  vmark_core_status getRecordingHistoryEvent(unsigned int rs, unsigned int rus, unsigned int* cs,
                                             unsigned int* cus, unsigned int* ps,
                                             unsigned int* pus, unsigned int* ns,
                                             unsigned int* nus, unsigned int*** names,
                                             unsigned int*** values) override {
    HistoryAnswer a;
    const Entry* entry = r_->Lookup({rs, rus}, false, a);
    Put(a, cs, cus, ps, pus, ns, nus);
    const std::size_t n = entry != nullptr ? entry->pairs.size() : 0;
    *names = vmark_core_alloc_uint_array(static_cast<unsigned int>(n));
    *values = vmark_core_alloc_uint_array(static_cast<unsigned int>(n));
    for (std::size_t i = 0; i < n; ++i) {
      *(*names)[i] = entry->pairs[i].first;
      *(*values)[i] = entry->pairs[i].second;
    }
    return a.status;
  }

 private:
  static void Put(const HistoryAnswer& a, unsigned int* cs, unsigned int* cus, unsigned int* ps,
                  unsigned int* pus, unsigned int* ns, unsigned int* nus) {
    *cs = a.cur.s, *cus = a.cur.us, *ps = a.prev.s, *pus = a.prev.us, *ns = a.next.s,
    *nus = a.next.us;
  }
  std::shared_ptr<Recorder> r_;
};

// A recording_search initiator that records every event as one line:
// "<job> C", "<job> M <time>", "<job> T<track> <time> <value>[ start]",
// "<job> R <time> <value>[ start]".
class Client {
 public:
  Client() {
    vmark_api_recording_search_initiator_init(nullptr, &cookie_, 1, nullptr);
    vmark_api_recording_search_search_completed_register_event_handler(cookie_, OnCompleted, this);
    vmark_api_recording_search_metadata_search_result_register_event_handler(cookie_, OnMetadata,
                                                                             this);
    vmark_api_recording_search_track_state_event_search_result_register_event_handler(
        cookie_, OnTrack, this);
    vmark_api_recording_search_recording_state_event_search_result_register_event_handler(
        cookie_, OnRecording, this);
  }
  ~Client() { vmark_api_recording_search_initiator_deinit(cookie_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void* cookie() const { return cookie_; }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // The events of one job, without the job number.
  std::vector<std::string> EventsOf(int job) {
    std::vector<std::string> mine;
    const std::string prefix = std::to_string(job) + " ";
    for (const auto& e : Events()) {
      if (e.rfind(prefix, 0) == 0)
        mine.push_back(e.substr(prefix.size()));
    }
    return mine;
  }
  bool WaitCompleted(int job) {
    const std::string line = std::to_string(job) + " C";
    return WaitUntil([&] {
      for (const auto& e : Events())
        if (e == line)
          return true;
      return false;
    });
  }

  int CreateEvent(unsigned int start, unsigned int end, int max_results = -1,
                  bool start_state = false) {
    int id = -2;
    if (vmark_api_recording_search_create_event_search_send(cookie_, "recording_search", start, 0,
                                                            end, 0, max_results, 1, 1,
                                                            start_state ? 1 : 0, &id) != 0)
      return -3;
    return id;
  }
  int CreateMetadata(unsigned int start, unsigned int end, const char* xpath,
                     int max_results = -1) {
    int id = -2;
    if (vmark_api_recording_search_create_metadata_search_send(
            cookie_, "recording_search", start, 0, end, 0, max_results, xpath, &id) != 0)
      return -3;
    return id;
  }
  int CreateNoop() {
    int id = -2;
    if (vmark_api_recording_search_create_noop_search_send(cookie_, "recording_search", &id) != 0)
      return -3;
    return id;
  }
  vmark_core_status Begin(int job) {
    unsigned int begun = 0;
    return vmark_api_recording_search_begin_search_send(cookie_, "recording_search",
                                                        static_cast<unsigned int>(job), &begun);
  }
  unsigned int State(int job) {
    unsigned int id = 0;
    unsigned int state = 99;
    if (vmark_api_recording_search_get_search_state_send(
            cookie_, "recording_search", static_cast<unsigned int>(job), &id, &state) != 0)
      return 98;
    return state;
  }
  // "<ended id> <time>" or "failed".
  std::string End(int job) {
    unsigned int id = 0, s = 0, us = 0;
    if (vmark_api_recording_search_end_search_send(cookie_, "recording_search",
                                                   static_cast<unsigned int>(job), &id, &s,
                                                   &us) != 0)
      return "failed";
    char text[64];
    std::snprintf(text, sizeof text, "%u %u.%06u", id, s, us);
    return text;
  }

 private:
  void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char text[128];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::lock_guard<std::mutex> lock(mutex_);
    events_.emplace_back(text);
  }
  static void OnCompleted(unsigned int job, void* self) {
    static_cast<Client*>(self)->Add("%u C", job);
  }
  static void OnMetadata(unsigned int job, unsigned int s, unsigned int us, void* self) {
    static_cast<Client*>(self)->Add("%u M %u.%06u", job, s, us);
  }
  static void OnTrack(unsigned int job, unsigned int s, unsigned int us, unsigned int track,
                      unsigned char v, unsigned char start, void* self) {
    static_cast<Client*>(self)->Add("%u T%u %u.%06u %u%s", job, track, s, us, v,
                                    start ? " start" : "");
  }
  static void OnRecording(unsigned int job, unsigned int s, unsigned int us, unsigned char v,
                          unsigned char start, void* self) {
    static_cast<Client*>(self)->Add("%u R %u.%06u %u%s", job, s, us, v, start ? " start" : "");
  }

  void* cookie_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// A program started with its own notify socket; killed on destruction when
// still running.
class Daemon {
 public:
  explicit Daemon(std::string name) : name_(std::move(name)) {}
  ~Daemon() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (notify_fd_ >= 0)
      ::close(notify_fd_);
    std::filesystem::remove(notify_path_);
  }
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  // The first notify message within the deadline, or "" when none came.
  std::string Start(const char* program) {
    notify_path_ = "/tmp/" + name_ + "-notify-" + std::to_string(::getpid());
    notify_fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, notify_path_.c_str(), sizeof address.sun_path - 1);
    if (::bind(notify_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      return "";
    std::vector<std::string> env{"NOTIFY_SOCKET=" + notify_path_};
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "NOTIFY_SOCKET=", 14) != 0)
        env.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program), nullptr};
    if (::posix_spawn(&pid_, program, nullptr, nullptr, argv, envp.data()) != 0)
      return "";
    pollfd item{notify_fd_, POLLIN, 0};
    if (::poll(&item, 1, 20000) <= 0)
      return "";
    char buffer[256];
    const ssize_t n = ::recv(notify_fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
  }

  // Sends a signal and returns the exit status (-1 when it did not exit).
  int Stop(int signal) {
    ::kill(pid_, signal);
    int status = 0;
    const pid_t pid = pid_;
    pid_ = -1;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
      return -1;
    return WEXITSTATUS(status);
  }

 private:
  std::string name_;
  pid_t pid_ = -1;
  int notify_fd_ = -1;
  std::string notify_path_;
};

// The recorder's two targets, served in this process.
struct RecorderTargets {
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  VmarkApiRecordingInformationTargetRun information{
      "recording_information", nullptr, std::make_shared<FakeInformation>(recorder)};
  VmarkApiRecordingDataAccessTargetRun data_access{"recording_data_access", nullptr,
                                                   std::make_shared<FakeDataAccess>(recorder)};
};

// Five history entries 100 s to 140 s apart by 10 s, each a video change.
inline Script FiveEntries() {
  Script s;
  for (unsigned int t = 100; t <= 140; t += 10)
    s.entries.push_back({{t, 0}, {{1, (t / 10) % 2}}, ""});
  return s;
}

}  // namespace recsearch_test
