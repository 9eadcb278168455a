#include "tavik/hadrel/source/EventServerSource.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "HadrelTestSupport.h"
#include "tavik/hadrel/event/MotionEvent.h"
#include "tavik/osa/Exception.h"

namespace tavik::hadrel::source {
namespace {

using testing::LogRecorder;
using testing::RecordingHandler;
using testing::TempDir;
using Data = Event::Data;

bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The event's keys without the stamp.
Data Unstamped(Data data) {
  EXPECT_EQ(data.erase("Timestamp"), 1u);
  EXPECT_EQ(data.erase("FormattedTime"), 1u);
  return data;
}

// A started event server on a FIFO in a temporary directory, with a handler
// attached for every event.
class RunningServer {
 public:
  RunningServer() {
    server.Configure({{"Path", dir / "hadrel.pipe"}});
    server.AddHandler(&all);
    server.StartListening();
    // Read and write, like a server: what is written while no server has
    // the FIFO open waits in it, and no write meets a FIFO without reader.
    writer_ = ::open((dir / "hadrel.pipe").c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(writer_, 0);
    // Room for the long-line case in one write.
    ::fcntl(writer_, F_SETPIPE_SZ, 1 << 20);
  }
  ~RunningServer() {
    server.StopListening();
    ::close(writer_);
  }
  void Write(const std::string& bytes) {
    ASSERT_EQ(::write(writer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  TempDir dir;
  EventServerSource server;
  RecordingHandler all;

 private:
  int writer_ = -1;
};

std::vector<std::string> ServerWarnings(const LogRecorder& log) {
  std::vector<std::string> out;
  for (const auto& w : log.At(tavik::core::Logger::kWarning)) {
    if (w.rfind("EventServerSource: ", 0) == 0)
      out.push_back(w.substr(19));
  }
  return out;
}

TEST(EventServerSourceTest, TurnsWrittenBytesIntoEvents) {
  struct Expected {
    std::string type;
    std::string id;
    Data keys;
  };
  const struct {
    const char* name;
    std::vector<std::string> writes;  // each write waits for the events before it
    std::vector<Expected> events;
    std::vector<std::string> warnings;
  } kCases[] = {
      {"plain block", {"[Alarm]\nfoo=1\n.\n"}, {{"Alarm", "Alarm", {{"foo", "1"}}}}, {}},
      {"region picks the id",
       {"[MotionDetection]\nregion=2\n.\n"},
       {{"MotionDetection", "2", {{"region", "2"}}}},
       {}},
      {"motion without region",
       {"[MotionDetection]\n.\n"},
       {{"MotionDetection", "MotionDetection", {}}},
       {}},
      {"own type and id are overwritten",
       {"[Door]\neventType=X\neventId=Y\n.\n"},
       {{"Door", "Door", {}}},
       {}},
      {"type survives between blocks",
       {"[Door]\na=1\n.\nb=2\n.\n"},
       {{"Door", "Door", {{"a", "1"}}}, {"Door", "Door", {{"b", "2"}}}},
       {}},
      {"first block without type",
       {"b=2\n.\n"},
       {},
       {"block without an event type dropped: \"b=2\""}},
      {"empty header",
       {"[]\na=1\n.\n", "b=1\n.\n"},
       {},
       {"block without an event type dropped: \"[]\"",
        "block without an event type dropped: \"b=1\""}},
      {"header without bracket keeps the type",
       {"[Door]\n.\n[Alarm without\nk=v\n.\n"},
       {{"Door", "Door", {}}, {"Door", "Door", {{"k", "v"}}}},
       {"header without ']' ignored: \"[Alarm without\""}},
      {"text after the bracket", {"[Door]trailing\n.\n"}, {{"Door", "Door", {}}}, {}},
      {"values keep further = and the last line wins",
       {"[X]\na=b=c\nk=1\nk=2\n.\n"},
       {{"X", "X", {{"a", "b=c"}, {"k", "2"}}}},
       {}},
      {"lines outside the grammar",
       {"[X]\n#c\n x\n-y\n\x01z\nk=v\n.\n"},
       {{"X", "X", {{"k", "v"}}}},
       {"line outside the event block grammar skipped: \"#c\"",
        "line outside the event block grammar skipped: \" x\"",
        "line outside the event block grammar skipped: \"-y\"",
        "line outside the event block grammar skipped: \"\\x01z\""}},
      {"key line without = is skipped, not a block end",
       {"[X]\na=1\nabc\nk=v\n.\n"},
       {{"X", "X", {{"a", "1"}, {"k", "v"}}}},
       {"key line without '=' skipped: \"abc\""}},
      {"block without terminator", {"[X]\nk=v\n"}, {{"X", "X", {{"k", "v"}}}}, {}},
      {"block cut inside a key line",
       {"[X]\nkey=va", "lue\n.\n"},
       {{"X", "X", {{"key", "va"}}}, {"X", "X", {}}},
       {"key line without '=' skipped: \"lue\""}},
      {"carriage returns",
       {"[X]\r\nk=v\r\n.\r\n.\n"},
       {{"X", "X", {{"k", "v\r"}}}},
       {"line outside the event block grammar skipped: \".\\r\""}},
      {"empty lines are skipped silently",
       {"\n\n[X]\n\nk=v\n\n.\n\n\n"},
       {{"X", "X", {{"k", "v"}}}},
       {}},
      {"over-long line is dropped up to its line feed",
       {"[X]\nk=" + std::string(70000, 'a') + "\nk2=v\n.\n"},
       {{"X", "X", {{"k2", "v"}}}},
       {"line longer than 65536 bytes dropped: \"k=" + std::string(198, 'a') + "...\""}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    LogRecorder log;
    RunningServer fifo;
    std::size_t expected_so_far = 0;
    for (std::size_t i = 0; i < c.writes.size(); ++i) {
      fifo.Write(c.writes[i]);
      if (i + 1 < c.writes.size()) {
        // The next write must find this one consumed.
        expected_so_far = std::min(c.events.size(), expected_so_far + 1);
        ASSERT_TRUE(fifo.all.WaitFor(expected_so_far));
      }
    }
    // A block without its terminator would take the sentinel in.
    ASSERT_TRUE(fifo.all.WaitFor(c.events.size()));
    fifo.Write("[Sentinel]\n.\n");
    ASSERT_TRUE(fifo.all.WaitFor(c.events.size() + 1));
    const auto events = fifo.all.Events();
    ASSERT_EQ(events.size(), c.events.size() + 1);
    for (std::size_t i = 0; i < c.events.size(); ++i) {
      SCOPED_TRACE(i);
      Data expected = c.events[i].keys;
      expected["eventType"] = c.events[i].type;
      expected["eventId"] = c.events[i].id;
      EXPECT_EQ(events[i].description, "{Event: MotionEvent}");
      EXPECT_EQ(Unstamped(events[i].data), expected);
    }
    EXPECT_EQ(events.back().data.at("eventType"), "Sentinel");
    EXPECT_EQ(ServerWarnings(log), c.warnings);
  }
}

TEST(EventServerSourceTest, DispatchesByEventIdAfterTheAttachedHandlers) {
  RunningServer fifo;
  std::vector<std::string> order;
  RecordingHandler alarm("alarm"), twice("twice"), other("other");
  fifo.all.RecordOrderIn(&order);
  alarm.RecordOrderIn(&order);
  twice.RecordOrderIn(&order);
  other.RecordOrderIn(&order);
  fifo.server.AddHandler(&alarm, "Alarm");
  fifo.server.AddHandler(&twice, "Alarm");
  fifo.server.AddHandler(&twice, "Alarm");
  fifo.server.AddHandler(&other, "2");
  fifo.Write("[Alarm]\n.\n[MotionDetection]\nregion=2\n.\n[Door]\n.\n");
  ASSERT_TRUE(fifo.all.WaitFor(3));
  ASSERT_TRUE(WaitUntil([&] { return other.Events().size() == 1; }));
  EXPECT_EQ(order, (std::vector<std::string>{"", "alarm", "twice", "twice", "", "other", ""}));
  EXPECT_EQ(other.Events()[0].data.at("eventType"), "MotionDetection");
}

// A handler that holds its event until the test lets it go, like an upload
// to a server that does not answer.
class BlockingHandler : public RecordingHandler {
 public:
  void PerformAction(Event& event) override {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    lock.unlock();
    RecordingHandler::PerformAction(event);
  }
  bool WaitEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return entered_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

TEST(EventServerSourceTest, AHandlerAtWorkHoldsNoOtherRegistrationOrEvent) {
  EventServerSource server;
  BlockingHandler slow;
  RecordingHandler quick;
  server.AddHandler(&slow, "Slow");
  auto fire = [&server](const std::string& id) {
    event::MotionEvent event(Data{{"eventId", id}});
    server.FireEvent(event);
  };
  auto busy = std::async(std::launch::async, fire, "Slow");
  ASSERT_TRUE(slow.WaitEntered());
  // While the slow handler runs, a registration and another event go on.
  auto other = std::async(std::launch::async, [&] {
    server.AddHandler(&quick, "Quick");
    fire("Quick");
  });
  const bool went_on = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  slow.Release();
  busy.get();
  other.get();
  EXPECT_TRUE(went_on);
  EXPECT_EQ(quick.Events().size(), 1u);
  EXPECT_EQ(slow.Events().size(), 1u);
}

TEST(EventServerSourceTest, StopDuringTheWaitReturnsAtOnceAndStartsAgain) {
  RunningServer fifo;
  // Let the worker reach its wait.
  fifo.Write("[A]\n.\n");
  ASSERT_TRUE(fifo.all.WaitFor(1));
  const auto start = std::chrono::steady_clock::now();
  fifo.server.StopListening();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  try {
    fifo.server.StartListening();
    fifo.server.StartListening();
    FAIL() << "no exception";
  } catch (const tavik::osa::Exception& e) {
    EXPECT_STREQ(e.what(), "EventServerSource::StartListening already running");
  }
  fifo.Write("[B]\n.\n");
  ASSERT_TRUE(fifo.all.WaitFor(2));
  // A stop right after the start, before the worker reaches its loop.
  fifo.server.StopListening();
  fifo.server.StartListening();
  const auto again = std::chrono::steady_clock::now();
  fifo.server.StopListening();
  EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(10));
}

TEST(EventServerSourceTest, UnopenablePathLeavesTheServerIdleWithItsErrorLine) {
  TempDir dir;
  std::ofstream(dir / "plain") << "not a fifo\n";
  ::mkdir((dir / "directory").c_str(), 0755);
  const struct {
    std::string path;
    std::string error;
  } kCases[] = {
      {"", "EventServerSource: Unable to open FIFO for reading: : No such file or directory"},
      {dir / "plain",
       "EventServerSource: Unable to open FIFO for reading: " + (dir / "plain") + ": not a FIFO"},
      {dir / "directory", "EventServerSource: Unable to open FIFO for reading: " +
                              (dir / "directory") + ": Is a directory"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    LogRecorder log;
    EventServerSource server;
    server.Configure({{"Path", c.path}});
    EXPECT_EQ(server.GetPath(), c.path);
    server.StartListening();
    ASSERT_TRUE(WaitUntil([&] { return !log.At(tavik::core::Logger::kError).empty(); }));
    EXPECT_EQ(log.At(tavik::core::Logger::kError), std::vector<std::string>{c.error});
    const auto start = std::chrono::steady_clock::now();
    server.StopListening();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

}  // namespace
}  // namespace tavik::hadrel::source
