// The search target and its jobs in this process, reached through the real
// broker (a process) by a generated recording_search client, walking a
// scripted recorder. Runs inside scripts/isolate.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "FakeRecorder.h"
#include "RecordingSearchTargetImpl.h"

namespace {

using namespace recsearch_test;
using Lines = std::vector<std::string>;

class RecordingSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* isolated = std::getenv("TAVIK_ISOLATED");
    if (isolated == nullptr || std::string(isolated) != "1")
      GTEST_SKIP() << "needs scripts/isolate (the broker's fixed ipc endpoints)";
    ASSERT_NE(broker_.Start(VMARK_BROKER_PROGRAM).find("READY=1"), std::string::npos);
    recorder_ = std::make_unique<RecorderTargets>();
    target_ = std::make_shared<RecordingSearchTargetImpl>(nullptr);
    runner_ = std::make_unique<VmarkApiRecordingSearchTargetRun>("recording_search", nullptr,
                                                                 target_);
    loop_ = std::thread([this] { target_->processEventLoop(); });
    client_ = std::make_unique<Client>();
    ASSERT_TRUE(WaitUntil([this] { return client_->State(1000) == 0; }));
  }
  void TearDown() override {
    if (!target_)
      return;
    client_.reset();
    target_->stopProcessEvents();
    loop_.join();
    target_->endAllSearchJobs();
    runner_.reset();
    target_.reset();
    recorder_.reset();
  }

  Recorder& recorder() { return *recorder_->recorder; }
  // Runs an event search to its end; its events, without the job number.
  Lines RunEvents(unsigned int start, unsigned int end, int max_results = -1,
                  bool start_state = false) {
    const int job = client_->CreateEvent(start, end, max_results, start_state);
    EXPECT_GT(job, 0);
    EXPECT_EQ(client_->Begin(job), 0);
    EXPECT_TRUE(client_->WaitCompleted(job));
    return client_->EventsOf(job);
  }

  Daemon broker_{"broker"};
  std::unique_ptr<RecorderTargets> recorder_;
  std::shared_ptr<RecordingSearchTargetImpl> target_;
  std::unique_ptr<VmarkApiRecordingSearchTargetRun> runner_;
  std::thread loop_;
  std::unique_ptr<Client> client_;
};

TEST_F(RecordingSearchTest, WalksForwardAndBackwardWithinTheClampedRange) {
  const struct {
    const char* name;
    unsigned int start, end, first_event;
    std::vector<unsigned int> requests;
    Lines events;
  } kCases[] = {
      {"forward", 105, 135, 100, {105, 110, 120, 130},
       {"T0 110.000000 1", "T0 120.000000 0", "T0 130.000000 1", "C"}},
      {"backward", 135, 105, 100, {135, 120, 110},
       {"T0 130.000000 1", "T0 120.000000 0", "T0 110.000000 1", "C"}},
      {"forward clamped to the recording", 50, 200, 100, {100, 110, 120, 130, 140},
       {"T0 100.000000 0", "T0 110.000000 1", "T0 120.000000 0", "T0 130.000000 1",
        "T0 140.000000 0", "C"}},
      {"backward clamped to the recording", 200, 50, 100, {140, 130, 120, 110, 100},
       {"T0 140.000000 0", "T0 130.000000 1", "T0 120.000000 0", "T0 110.000000 1",
        "T0 100.000000 0", "C"}},
      {"start moved to the first history event", 105, 135, 120, {120, 130},
       {"T0 120.000000 0", "T0 130.000000 1", "C"}},
      {"one instant", 120, 120, 100, {120}, {"T0 120.000000 0", "C"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Script script = FiveEntries();
    script.first_event = {c.first_event, 0};
    recorder().Set(script);
    const auto before = recorder().HistoryRequests().size();
    EXPECT_EQ(RunEvents(c.start, c.end), c.events);
    const auto all = recorder().HistoryRequests();
    EXPECT_EQ(std::vector<unsigned int>(all.begin() + static_cast<long>(before), all.end()),
              c.requests);
  }
}

TEST_F(RecordingSearchTest, StartStateComesFirstForwardAndAtBothEndsBackward) {
  const struct {
    const char* name;
    unsigned int start, end;
    unsigned char video, audio, metadata;
    Lines events;
  } kCases[] = {
      {"forward", 115, 125, 1, 0, 1,
       {"T0 115.000000 1 start", "T1 115.000000 0 start", "T2 115.000000 1 start",
        "R 115.000000 1 start", "T0 120.000000 0", "C"}},
      {"backward", 125, 115, 0, 1, 0,
       {"T0 125.000000 0 start", "T1 125.000000 1 start", "T2 125.000000 0 start",
        "R 125.000000 1 start", "T0 120.000000 0", "T0 115.000000 0 start",
        "T1 115.000000 1 start", "T2 115.000000 0 start", "R 115.000000 1 start", "C"}},
      {"no track has data", 115, 125, 0, 0, 0,
       {"T0 115.000000 0 start", "T1 115.000000 0 start", "T2 115.000000 0 start",
        "R 115.000000 0 start", "T0 120.000000 0", "C"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Script script = FiveEntries();
    // The recorder's own is_recording is not what is reported.
    script.is_recording = 1;
    script.video = c.video;
    script.audio = c.audio;
    script.metadata = c.metadata;
    recorder().Set(script);
    EXPECT_EQ(RunEvents(c.start, c.end, -1, true), c.events);
  }
}

TEST_F(RecordingSearchTest, MaxResultsCountsEveryPairAndStopsTheWalk) {
  const struct {
    const char* name;
    int max_results;
    std::vector<std::pair<unsigned int, unsigned int>> pairs;
    Lines events;
    std::size_t requests;
  } kCases[] = {
      {"two of three pairs", 2, {{0, 1}, {2, 1}, {3, 0}}, {"R 110.000000 1", "T1 110.000000 1", "C"},
       1},
      {"property 5 counts but is not reported", 1, {{5, 7}, {0, 1}}, {"C"}, 1},
      {"unknown property skipped", -1, {{5, 7}, {0, 1}}, {"R 110.000000 1", "C"}, 2},
      {"no result allowed", 0, {{0, 1}}, {"C"}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Script script;
    script.entries = {{{110, 0}, c.pairs, ""}, {{120, 0}, {}, ""}};
    recorder().Set(script);
    const auto before = recorder().HistoryRequests().size();
    EXPECT_EQ(RunEvents(110, 130, c.max_results), c.events);
    EXPECT_EQ(recorder().HistoryRequests().size() - before, c.requests);
  }
}

TEST_F(RecordingSearchTest, UntrustedOrFailedAnswersEndTheWalk) {
  const struct {
    const char* name;
    unsigned int start, end;
    std::function<void(unsigned int, HistoryAnswer&)> tweak;
    Lines events;
    std::string searched_through;
  } kCases[] = {
      {"prev equal to cur means no prev", 125, 105,
       [](unsigned int r, HistoryAnswer& a) {
         if (r == 125)
           a.prev = a.cur;
       },
       {"T0 120.000000 0", "C"}, "105.000000"},
      {"next equal to cur means no next", 105, 135,
       [](unsigned int r, HistoryAnswer& a) {
         if (r == 110)
           a.next = a.cur;
       },
       {"T0 110.000000 1", "C"}, "135.000000"},
      {"prev not before the request", 105, 135,
       [](unsigned int r, HistoryAnswer& a) {
         if (r == 120)
           a.prev = {125, 0};
       },
       {"T0 110.000000 1", "C"}, "135.000000"},
      {"cur not before next", 105, 135,
       [](unsigned int r, HistoryAnswer& a) {
         if (r == 120)
           a.next = {119, 0};
       },
       {"T0 110.000000 1", "C"}, "135.000000"},
      {"failed history request", 105, 135,
       [](unsigned int r, HistoryAnswer& a) {
         if (r == 120)
           a.status = VMARK_CORE_STATUS_REMOTE_FUNCTION_FAILURE;
       },
       {"T0 110.000000 1", "C"}, "135.000000"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Script script = FiveEntries();
    script.tweak = c.tweak;
    recorder().Set(script);
    const int job = client_->CreateEvent(c.start, c.end);
    ASSERT_GT(job, 0);
    ASSERT_EQ(client_->Begin(job), 0);
    ASSERT_TRUE(client_->WaitCompleted(job));
    EXPECT_EQ(client_->EventsOf(job), c.events);
    EXPECT_EQ(client_->State(job), 2u);
    EXPECT_EQ(client_->End(job), std::to_string(job) + " " + c.searched_through);
  }
}

TEST_F(RecordingSearchTest, MetadataSearchReportsDocumentsMatchingTheFilter) {
  Script script;
  script.meta_earliest = {110, 0};
  script.meta_latest = {150, 0};
  script.latest = {160, 0};
  script.entries = {
      {{100, 0}, {}, "<a><b>0</b></a>"},  // before the metadata track
      {{110, 0}, {}, "<a><b>1</b></a>"},
      {{120, 0}, {}, "<a><c/></a>"},
      {{130, 0}, {}, "<a><b>not closed</a>"},
      {{140, 0}, {}, "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><a>&e;</a>"},
      {{150, 0}, {}, "<a><b>2</b></a>"},
  };
  const struct {
    const char* name;
    const char* xpath;
    unsigned int start, end;
    Lines events;
  } kCases[] = {
      {"filter match", "/a/b", 50, 200, {"M 110.000000", "M 150.000000", "C"}},
      {"backward", "/a/b", 200, 50, {"M 150.000000", "M 110.000000", "C"}},
      {"empty filter matches what parses", "", 50, 200,
       {"M 110.000000", "M 120.000000", "M 140.000000", "M 150.000000", "C"}},
      {"entities are not loaded", "string-length(/a) > 0", 135, 145, {"C"}},
      {"a filter that does not compile", "/a[", 50, 200, {"C"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    recorder().Set(script);
    const int job = client_->CreateMetadata(c.start, c.end, c.xpath);
    ASSERT_GT(job, 0);
    ASSERT_EQ(client_->Begin(job), 0);
    ASSERT_TRUE(client_->WaitCompleted(job));
    EXPECT_EQ(client_->EventsOf(job), c.events);
    client_->End(job);
  }
  // Clamped to the metadata track: the walk never asked before 110 s.
  for (unsigned int t : recorder().MetadataRequests())
    EXPECT_GE(t, 110u);
}

TEST_F(RecordingSearchTest, JobLimitAndIdSequence) {
  recorder().Set(FiveEntries());
  EXPECT_EQ(client_->CreateEvent(100, 140), 1);
  EXPECT_EQ(client_->CreateMetadata(100, 140, "/"), 2);
  // Created but not begun still count against the limit.
  EXPECT_EQ(client_->CreateEvent(100, 140), -1);
  EXPECT_EQ(client_->CreateMetadata(100, 140, "/"), -1);
  // A no-op search bypasses the limit and completes without begin_search.
  const int noop = client_->CreateNoop();
  EXPECT_EQ(noop, 3);
  EXPECT_TRUE(client_->WaitCompleted(noop));
  // Microseconds out of range: status 1, no id used.
  int id = -2;
  EXPECT_EQ(vmark_api_recording_search_create_event_search_send(
                client_->cookie(), "recording_search", 100, 1000000, 140, 0, -1, 1, 1, 0, &id),
            VMARK_CORE_STATUS_INVALID_PARAMS);
  EXPECT_EQ(vmark_api_recording_search_create_metadata_search_send(
                client_->cookie(), "recording_search", 100, 0, 140, 1000000, -1, "/", &id),
            VMARK_CORE_STATUS_INVALID_PARAMS);
  EXPECT_EQ(client_->End(1), "1 100.000000");
  EXPECT_EQ(client_->CreateEvent(100, 140), 4);
  // A completed job no longer counts.
  ASSERT_EQ(client_->Begin(4), 0);
  ASSERT_TRUE(client_->WaitCompleted(4));
  EXPECT_EQ(client_->CreateEvent(100, 140), 5);
}

TEST_F(RecordingSearchTest, EndSearchAndSearchStateOfEveryKindOfJob) {
  recorder().Set(FiveEntries());
  // Unknown id.
  EXPECT_EQ(client_->End(77), "77 0.000000");
  EXPECT_EQ(client_->State(77), 0u);

  // Created, never begun: still searching; ending reports the starting point
  // (a backward search starts at its end) and sends one search_completed.
  const int waiting = client_->CreateEvent(130, 110);
  EXPECT_EQ(client_->State(waiting), 1u);
  EXPECT_EQ(client_->End(waiting), std::to_string(waiting) + " 130.000000");
  EXPECT_TRUE(client_->WaitCompleted(waiting));
  EXPECT_EQ(client_->State(waiting), 0u);
  EXPECT_EQ(client_->End(waiting), std::to_string(waiting) + " 0.000000");

  // Completed and not ended: state 2, then the requested end.
  const int done = client_->CreateEvent(110, 125);
  ASSERT_EQ(client_->Begin(done), 0);
  ASSERT_TRUE(client_->WaitCompleted(done));
  EXPECT_EQ(client_->State(done), 2u);
  EXPECT_EQ(client_->End(done), std::to_string(done) + " 125.000000");
  EXPECT_EQ(client_->State(done), 0u);

  // No-op: completed at once, ends with time 0.0.
  const int noop = client_->CreateNoop();
  EXPECT_EQ(client_->State(noop), 2u);
  EXPECT_EQ(client_->Begin(noop), 0);
  EXPECT_EQ(client_->End(noop), std::to_string(noop) + " 0.000000");

  // A begun job that is still walking: the recorder holds its answers until
  // the job was ended; it stops after the request in progress.
  Script slow = FiveEntries();
  slow.tweak = [](unsigned int, HistoryAnswer&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  };
  recorder().Set(slow);
  const auto before = recorder().HistoryRequests().size();
  const int running = client_->CreateEvent(100, 140);
  ASSERT_EQ(client_->Begin(running), 0);
  // begin_search again starts no second walk.
  ASSERT_EQ(client_->Begin(running), 0);
  ASSERT_TRUE(WaitUntil([&] { return !client_->EventsOf(running).empty(); }));
  EXPECT_EQ(client_->State(running), 1u);
  const std::string ended = client_->End(running);
  EXPECT_NE(ended, std::to_string(running) + " 140.000000");
  ASSERT_TRUE(client_->WaitCompleted(running));
  const auto requests = recorder().HistoryRequests();
  std::vector<unsigned int> walk(requests.begin() + static_cast<long>(before), requests.end());
  EXPECT_LT(walk.size(), 5u);
  // One walk: no request time repeats.
  std::sort(walk.begin(), walk.end());
  EXPECT_EQ(std::adjacent_find(walk.begin(), walk.end()), walk.end());

  // Every job sent exactly one search_completed, after all of its results
  // unless it was ended while its walk was taking an answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int job : {waiting, done, noop, running}) {
    const auto events = client_->EventsOf(job);
    EXPECT_EQ(std::count(events.begin(), events.end(), "C"), 1) << job;
    if (job != running) {
      EXPECT_EQ(events.back(), "C") << job;
    }
  }
}

TEST(RecordingSearchIdTest, NeverHandsOutTheRefusalId) {
  RecordingSearchTargetImpl target(nullptr, 0xFFFFFFFEu);
  int id = -2;
  ASSERT_EQ(target.createNoopSearch(&id), 0);
  EXPECT_EQ(id, 0);
  ASSERT_EQ(target.createNoopSearch(&id), 0);
  EXPECT_EQ(id, 1);
}

}  // namespace
