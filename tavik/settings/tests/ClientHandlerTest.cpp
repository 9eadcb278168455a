#include "tavik/settings/common/ClientHandler.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "SettingsTestSupport.h"
#include "TestServer.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/PipeStreamPair.h"

namespace tavik::settings::server {
namespace {

using settings::testing::Ini;
using settings::testing::MemoryPersister;
using settings::testing::RawClient;
using settings::testing::TestServer;
using settings::testing::UniqueSocketName;
using settings::testing::WaitFor;

// Runs one handler over a fixed input; returns everything it wrote.
std::string Exchange(SettingsManager& manager, const std::string& input) {
  SerializationManager serializers;
  ServerEnv env{&manager, &serializers};
  std::istringstream in(input);
  std::ostringstream out;
  ClientHandler handler(&env, &in, &out);
  handler.Run();
  return out.str();
}

TEST(ClientHandlerTest, AnswersEveryCommandByteForByte) {
  const std::string kPhp =
      "a:1:{s:8:\"Section1\";a:2:{s:3:\"one\";s:1:\"1\";s:3:\"two\";s:1:\"2\";}}";
  const struct {
    const char* name;
    std::string input;
    std::string output;
  } kCases[] = {
      {"merge then get in both forms",
       "merge\n[Section1]\none=1\n\n[Section2]\ntwo=2\n\n.\nget delimited\nSection1\n.\n"
       "get\nSection1\n.\n",
       "data\n[Section1]\none = 1\n\n.\n[Section1]\none = 1\n\n"},
      {"own change notice",
       "merge\n[group]\nsetting1=value\n.\nsubscribe\ngroup\n.\nmerge\n[group]\n"
       "setting2=newvalue\n.\n",
       "async change\ngroup\n.\n[group]\nsetting1 = value\nsetting2 = newvalue\n\n.\n"},
      {"overwrite with a pattern",
       "merge\n[Group1]\nsetting=value\n[Group2]\nsetting=value\n.\nsubscribe\nGroup1\nGroup2\n"
       ".\noverwrite\n*\n.\n[Group2]\nsetting=value\n.\n",
       "async change\nGroup1\nGroup2\n.\n[Group2]\nsetting = value\n\n.\n"},
      {"test-and-merge succeeds after its own notice",
       "merge\n[group]\nval = abcd\n.\nsubscribe\ngroup\n.\ntest-and-merge\n[group]\nval = abcd\n"
       ".\n[group]\nval = efgh\n.\nget\ngroup\n.\n",
       "async change\ngroup\n.\n[group]\nval = efgh\n\n.\nresult\nok\n[group]\nval = efgh\n\n"},
      {"test-and-merge fails without notice",
       "merge\n[group]\nval = abcd\n.\nsubscribe\ngroup\n.\ntest-and-merge\n[group]\nval = x\n.\n"
       "[group]\nval = efgh\n.\nget\ngroup\n.\n",
       "result\nfailure\n[group]\nval = abcd\n\n"},
      {"stream ends inside the body",
       "subscribe\nSection1\nSection2\n.\nmerge\n[Section1]\nsetting=value\n",
       "async change\nSection1\n.\n[Section1]\nsetting = value\n\n.\n"},
      {"ignored lines and unknown words", ".\n\n   \nfrobnicate\n[x]\nget delimited\nx\n.\n",
       "data\n.\n"},
      {"empty name lists", "get\n.\nget delimited\n.\n", "data\n.\n"},
      {"nopersist is not dumped",
       "merge nopersist\n[live]\nk=v\n.\nmerge\n[kept]\nk=v\n.\ndump\ndump xyz\ndump all\n",
       "[kept]\nk = v\n\n.\n[kept]\nk = v\n\n.\n[kept]\nk = v\n\n[live]\nk = v\n\n.\n"},
      {"carriage returns", "merge\r\n[g]\r\nk=v\r\n.\r\nget delimited\r\ng\r\n.\r\n",
       "data\n[g]\nk = v\n\n.\n"},
      {"long body line ending in a dot",
       "merge\n[g]\nk=" + std::string(5000, 'x') + ".\n. \nj=2\n.\nget\ng\n.\n",
       "[g]\nj = 2\nk = " + std::string(5000, 'x') + ".\n\n"},
      {"php arrays in and out",
       "serialize phparray\nmerge\n" + kPhp +
           "\n.\nserialize ini\nget\nSection1\n.\n"
           "serialize phparray\nget\nSection1\n.\nsubscribe\nSection1\n.\nmerge\n" +
           kPhp +
           ".\n"
           "serialize nonsense\nget delimited\nSection1\n.\n",
       "[Section1]\none = 1\ntwo = 2\n\n" + kPhp + "\n\nasync change\nSection1\n.\n" + kPhp +
           "\n\n.\ndata\n" + kPhp + "\n\n.\n"},
      {"info without subscriptions", "info subscribed\ninfo\ninfo other\n",
       "Subscribed groups\n-----------------\n\n"},
      {"quit ends the loop", "quit\nget delimited\n.\n", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SettingsManager manager;
    EXPECT_EQ(Exchange(manager, c.input), c.output);
  }
}

// Only a whole line "." ends a name list or a body, however long the lines
// before it; lines are read in pieces, and a piece that is the tail "." of a
// long line must not end the block.
TEST(ClientHandlerTest, LongLinesEndingInADotAreReadWhole) {
  for (std::size_t n : {1u, 510u, 511u, 512u, 513u, 1023u, 1024u, 1025u, 4096u}) {
    for (const std::string eol : {"\n", "\r\n"}) {
      SCOPED_TRACE(std::to_string(n) + (eol == "\n" ? " LF" : " CRLF"));
      // The value, "k=" before it and the group name "G" + value put the
      // final "." of a line at every place in a 512-byte piece near its end.
      const std::string value = std::string(n - 1, 'x') + ".";
      const std::string group = "G" + value;
      SettingsManager manager;
      EXPECT_EQ(Exchange(manager, "merge" + eol + "[g]" + eol + "k=" + value + eol + "[" + group +
                                      "]" + eol + "k=" + value + "\r." + eol + "." + eol +
                                      "get delimited" + eol + "g" + eol + group + eol + "." + eol),
                "data\n[" + group + "]\nk = " + value + "\r.\n\n[g]\nk = " + value + "\n\n.\n");
    }
  }
}

TEST(ClientHandlerTest, RestoreBringsDefaultsBack) {
  MemoryPersister persister;
  persister.defaults = {"[group]\nval = abcd\n"};
  SettingsManager manager(&persister, nullptr, nullptr, false);
  EXPECT_EQ(Exchange(manager,
                     "merge\n[group]\nval = xyz\nval2 = ghi\n[group2]\nval = banana\n.\n"
                     "restore\ngroup\n.\nget\n*\n.\n"),
            "[group]\nval = abcd\n\n[group2]\nval = banana\n\n");
}

TEST(ClientHandlerTest, UnreadablePhpBodyEndsRunAndSubscriptions) {
  SettingsManager manager;
  SerializationManager serializers;
  ServerEnv env{&manager, &serializers};
  std::istringstream in("subscribe\ng\n.\nserialize phparray\nmerge\na:1:{s:1:\"g\";a:1:{x\n");
  std::ostringstream out;
  ClientHandler handler(&env, &in, &out);
  try {
    handler.Run();
    FAIL() << "no exception";
  } catch (const osa::Exception& e) {
    EXPECT_STREQ(e.what(), "expected: 's' but got: 'x'");
  }
  GroupNameCollection subscribed;
  manager.GetCallbackDispatcher().GetAllSubscribedGroups(subscribed);
  EXPECT_TRUE(subscribed.empty());
  EXPECT_EQ(out.str(), "");
}

TEST(ClientHandlerTest, PhpLineBreakCannotInjectGroupsOrProtocolLines) {
  SettingsManager manager;
  const std::string evil = "x\n.\n[Injected]\nk=v";
  EXPECT_THROW(Exchange(manager, "serialize phparray\nmerge\na:1:{s:1:\"g\";a:1:{s:1:\"k\";s:" +
                                     std::to_string(evil.size()) + ":\"" + evil + "\";}}\n"),
               osa::Exception);
  EXPECT_EQ(Exchange(manager, "dump all\n"), ".\n");
}

std::string ReadLines(std::istream& in, int count) {
  std::string text;
  std::string line;
  for (int i = 0; i < count && std::getline(in, line); ++i) {
    text += line + "\n";
  }
  return text;
}

TEST(ClientHandlerTest, ServesOverPipesWithNoticesFromOtherThreads) {
  SettingsManager manager;
  SerializationManager serializers;
  ServerEnv env{&manager, &serializers};
  osa::PipeStreamPair to_server, to_client;
  ClientHandler handler(&env, &to_server.GetIstream(), &to_client.GetOstream());
  std::thread worker([&] { handler.Run(); });
  std::ostream& out = to_server.GetOstream();
  std::istream& in = to_client.GetIstream();
  out << "subscribe\ng\n.\nget delimited\ng\n.\n" << std::flush;
  EXPECT_EQ(ReadLines(in, 2), "data\n.\n");
  // A change made elsewhere reaches this connection as a whole notice.
  std::thread other([&] { manager.MergeSettings(Ini("[g]\nk = other\n[h]\nk = 1\n")); });
  other.join();
  EXPECT_EQ(ReadLines(in, 7), "async change\ng\n.\n[g]\nk = other\n\n.\n");
  out << "serialize phparray\ntest-and-merge\na:0:{}\na:1:{s:1:\"g\";a:1:{s:1:\"k\";s:2:\"me\";}}\n"
      << std::flush;
  EXPECT_EQ(ReadLines(in, 8),
            "async change\ng\n.\na:1:{s:1:\"g\";a:1:{s:1:\"k\";s:2:\"me\";}}\n\n.\nresult\nok\n");
  out << "quit\n" << std::flush;
  worker.join();
}

TEST(ClientHandlerTest, SeveralSocketClientsGetWholeRepliesAndNotices) {
  SettingsManager manager;
  const std::string name = UniqueSocketName("handler");
  TestServer server(name, &manager);
  RawClient a(name), b(name);
  a.Send("subscribe\ng\n.\n");
  b.Send("subscribe\ng\nother\n.\ninfo subscribed\n");
  EXPECT_EQ(b.Until(""), "Subscribed groups\n-----------------\ng\nother\n\n");

  constexpr int kChanges = 200;
  std::jthread writer([&] {
    for (int i = 0; i < kChanges; ++i) {
      a.Send("merge\n[g]\nk = " + std::to_string(i) + "\n.\n");
    }
    a.Send("test-and-merge\n[g]\nk = " + std::to_string(kChanges - 1) + "\n.\n[g]\nk = done\n.\n");
  });
  // B keeps asking while A changes; every unit it reads must be whole.
  int notices = 0;
  int replies = 0;
  std::string last_notice;
  for (int asked = 0; asked < 50; ++asked) {
    b.Send("get delimited\nother\ng\n.\n");
  }
  while ((notices < kChanges + 1 || replies < 50) && b.Stream()) {
    const std::string head = b.Line();
    if (head == "async change") {
      ASSERT_EQ(b.Line(), "g");
      ASSERT_EQ(b.Line(), ".");
      ASSERT_EQ(b.Line(), "[g]");
      last_notice = b.Line();
      ASSERT_EQ(b.Line(), "");
      ASSERT_EQ(b.Line(), ".");
      ++notices;
    } else {
      ASSERT_EQ(head, "data");
      // Empty while "g" does not exist yet; otherwise exactly the group.
      std::string line = b.Line();
      if (line != ".") {
        ASSERT_EQ(line, "[g]");
        line = b.Line();
        ASSERT_EQ(line.rfind("k = ", 0), 0u) << line;
        ASSERT_EQ(b.Line(), "");
        ASSERT_EQ(b.Line(), ".");
      }
      ++replies;
    }
  }
  writer.join();
  EXPECT_EQ(notices, kChanges + 1);
  EXPECT_EQ(replies, 50);
  EXPECT_EQ(last_notice, "k = done");
  // A's own notices all come before its result.
  for (int i = 0; i < kChanges + 1; ++i) {
    ASSERT_EQ(a.Line(), "async change");
    a.Until(".");
    a.Until(".");
  }
  EXPECT_EQ(a.Line(), "result");
  EXPECT_EQ(a.Line(), "ok");
}

TEST(ClientHandlerTest, PeerThatStopsReadingIsDroppedWithoutStallingOthers) {
  SettingsManager manager;
  const std::string name = UniqueSocketName("stuck");
  TestServer server(name, &manager, 200);
  RawClient stuck(name), writer(name);
  stuck.Send("subscribe\ng\n.\n");
  writer.Send("subscribe\ng\n.\n");
  ASSERT_TRUE(WaitFor([&] {
    GroupNameCollection all;
    manager.GetCallbackDispatcher().GetAllSubscribedGroups(all);
    return all.count("g") == 1 && server.Accepted() == 2;
  }));
  const std::string big(64 * 1024, 'v');
  // Enough notices to fill the stuck peer's socket buffers many times over.
  for (int i = 0; i < 100 && server.Dropped() == 0; ++i) {
    writer.Send("merge\n[g]\nk = " + big + std::to_string(i) + "\n.\n");
    ASSERT_EQ(writer.Line(), "async change");
    writer.Until(".");
    writer.Until(".");
  }
  EXPECT_TRUE(WaitFor([&] { return server.Dropped() == 1 && server.Finished() == 1; }));
  // The writer is still served.
  writer.Send("test-and-merge\n\n.\n[g]\nk = after\n.\n");
  ASSERT_EQ(writer.Line(), "async change");
  writer.Until(".");
  writer.Until(".");
  EXPECT_EQ(writer.Line(), "result");
  EXPECT_EQ(writer.Line(), "ok");
}

// The send time-out covers a whole notice: a peer that keeps draining, so that
// every buffer of the notice leaves well within the time-out, but too slowly
// for the whole notice, cannot hold the output (and every notice behind it)
// for a time-out per buffer.
TEST(ClientHandlerTest, PeerThatDrainsSlowlyIsDroppedWithinOneTimeOut) {
  SettingsManager manager;
  const std::string name = UniqueSocketName("slow");
  TestServer server(name, &manager, 500, 8 * 1024);
  RawClient slow(name), writer(name);
  slow.Send("subscribe\ng\n.\n");
  ASSERT_TRUE(WaitFor([&] {
    GroupNameCollection all;
    manager.GetCallbackDispatcher().GetAllSubscribedGroups(all);
    return all.count("g") == 1 && server.Accepted() == 2;
  }));
  std::atomic<bool> stop{false};
  std::thread drainer([&] {
    // About 1 MB a second, caught up after any delay of this thread: the
    // small socket buffer's worth leaves in a fraction of the time-out, the
    // notice as a whole takes many time-outs.
    constexpr double kBytesPerSecond = 1024.0 * 1024.0;
    const int fd = slow.Socket().getHandle();
    const auto start = std::chrono::steady_clock::now();
    std::vector<char> chunk(16 * 1024);
    double taken = 0;
    while (!stop) {
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
      if (taken >= elapsed.count() * kBytesPerSecond) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      // The client's socket does not block: wait for data first.
      struct pollfd readable = {fd, POLLIN, 0};
      if (::poll(&readable, 1, 100) <= 0) {
        continue;
      }
      const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        break;
      }
      taken += static_cast<double>(n > 0 ? n : 0);
    }
  });
  writer.Send("merge\n[g]\nk = " + std::string(4 * 1024 * 1024, 'v') + "\n.\n");
  EXPECT_TRUE(WaitFor([&] { return server.Dropped() == 1; }));
  stop = true;
  ::shutdown(slow.Socket().getHandle(), SHUT_RDWR);
  drainer.join();
}

TEST(ClientHandlerTest, SerializationChangesOnlyBetweenNotices) {
  SettingsManager manager;
  manager.MergeSettings(Ini("[g]\nk = v\n"));
  SerializationManager serializers;
  ServerEnv env{&manager, &serializers};

  std::mutex mutex;
  std::condition_variable changed;
  bool notice_entered = false;
  bool notice_released = false;
  bool notice_done = false;
  // Holds the first write of the notice until the handler's thread reads on
  // past "serialize", or at most a moment when that thread waits for the lock.
  class HeldOutput : public std::stringbuf {
   public:
    explicit HeldOutput(const std::function<void()>& on_write, const std::function<void()>& on_sync)
        : on_write_(on_write), on_sync_(on_sync) {}

   protected:
    std::streamsize xsputn(const char* data, std::streamsize size) override {
      on_write_();
      return std::stringbuf::xsputn(data, size);
    }
    int sync() override {
      on_sync_();
      return 0;
    }

   private:
    std::function<void()> on_write_;
    std::function<void()> on_sync_;
  } held(
      [&] {
        std::unique_lock<std::mutex> lock(mutex);
        notice_entered = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return notice_released; });
      },
      [&] {
        std::lock_guard<std::mutex> lock(mutex);
        notice_done = true;
      });
  std::ostream out(&held);

  // Gives "serialize phparray", then records whether the notice was whole by
  // the time the handler asks for more, and lets the notice go on.
  class Input : public std::streambuf {
   public:
    explicit Input(const std::function<void()>& on_more) : on_more_(on_more) {
      setg(text_, text_, text_ + sizeof(text_) - 1);
    }

   protected:
    int_type underflow() override {
      on_more_();
      return traits_type::eof();
    }

   private:
    char text_[sizeof("serialize phparray\n")] = "serialize phparray\n";
    std::function<void()> on_more_;
  };
  bool done_before_more_input = false;
  Input input([&] {
    std::lock_guard<std::mutex> lock(mutex);
    done_before_more_input = notice_done;
    notice_released = true;
    changed.notify_all();
  });
  std::istream in(&input);

  ClientHandler handler(&env, &in, &out);
  std::thread notifier([&] { handler.OnChange({"g"}, core::IniFile()); });
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return notice_entered; }));
  }
  handler.Run();
  notifier.join();
  EXPECT_TRUE(done_before_more_input);
  EXPECT_EQ(held.str(), "async change\ng\n.\n[g]\nk = v\n\n.\n");
}

}  // namespace
}  // namespace tavik::settings::server
