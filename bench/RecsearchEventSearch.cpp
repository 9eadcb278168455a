// One event search with start states run directly on recsearchd over IPC:
// the search the ONVIF search service asks for, without the web service.
// Prints "results N seconds S" (from create_event_search to
// search_completed). Run inside scripts/isolate next to the broker and
// recsearchd:
//   recsearch-event-search START_SECONDS END_SECONDS
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "vmark/interfaces/recording_search_initiator.h"

namespace {

struct Counts {
  std::mutex mutex;
  std::condition_variable changed;
  unsigned long results = 0;
  bool completed = false;
};

void OnCompleted(unsigned int, void* self) {
  auto* counts = static_cast<Counts*>(self);
  std::lock_guard<std::mutex> lock(counts->mutex);
  counts->completed = true;
  counts->changed.notify_all();
}

void OnTrack(unsigned int, unsigned int, unsigned int, unsigned int, unsigned char, unsigned char,
             void* self) {
  auto* counts = static_cast<Counts*>(self);
  std::lock_guard<std::mutex> lock(counts->mutex);
  ++counts->results;
}

void OnRecording(unsigned int, unsigned int, unsigned int, unsigned char, unsigned char,
                 void* self) {
  auto* counts = static_cast<Counts*>(self);
  std::lock_guard<std::mutex> lock(counts->mutex);
  ++counts->results;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s START_SECONDS END_SECONDS\n", argv[0]);
    return 2;
  }
  const auto start = static_cast<unsigned int>(std::strtoul(argv[1], nullptr, 10));
  const auto end = static_cast<unsigned int>(std::strtoul(argv[2], nullptr, 10));
  Counts counts;
  void* cookie = nullptr;
  if (vmark_api_recording_search_initiator_init(nullptr, &cookie, 1, nullptr) != 0) {
    std::fprintf(stderr, "no recording search initiator\n");
    return 1;
  }
  vmark_api_recording_search_search_completed_register_event_handler(cookie, OnCompleted, &counts);
  vmark_api_recording_search_track_state_event_search_result_register_event_handler(cookie, OnTrack,
                                                                                    &counts);
  vmark_api_recording_search_recording_state_event_search_result_register_event_handler(
      cookie, OnRecording, &counts);
  const auto began = std::chrono::steady_clock::now();
  int id = -1;
  unsigned int begun = 0;
  if (vmark_api_recording_search_create_event_search_send(cookie, "recording_search", start, 0, end,
                                                          0, -1, 1, 1, 1, &id) != 0 ||
      id <= 0 ||
      vmark_api_recording_search_begin_search_send(cookie, "recording_search",
                                                   static_cast<unsigned int>(id), &begun) != 0) {
    std::fprintf(stderr, "the search could not be started\n");
    vmark_api_recording_search_initiator_deinit(cookie);
    return 1;
  }
  std::unique_lock<std::mutex> lock(counts.mutex);
  const bool done =
      counts.changed.wait_for(lock, std::chrono::seconds(120), [&] { return counts.completed; });
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const unsigned long results = counts.results;
  lock.unlock();
  unsigned int ended = 0, s = 0, us = 0;
  vmark_api_recording_search_end_search_send(cookie, "recording_search",
                                             static_cast<unsigned int>(id), &ended, &s, &us);
  vmark_api_recording_search_initiator_deinit(cookie);
  if (!done) {
    std::fprintf(stderr, "the search did not complete\n");
    return 1;
  }
  std::printf("results %lu seconds %.6f\n", results, seconds);
  return 0;
}
