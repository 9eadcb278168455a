// Kills a process that appends at full speed with SIGKILL at random moments
// and checks what the next opening finds. Runs on tmpfs (scripts/isolate): a
// kill keeps the page cache, so tmpfs shows what a card would.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BlockImages.h"
#include "TrackTestSupport.h"
#include "vmark/trackvault/FileManager.h"
#include "vmark/trackvault/TrackImpl.h"

namespace vmark::trackvault {
namespace {

using testing::TempDir;

FileManager::Options SmallRing() {
  FileManager::Options o;
  o.numFiles = 2;
  o.blocksPerFile = 2;
  return o;
}

std::uint32_t Seed() {
  if (const char* s = std::getenv("TRACKVAULT_SEED"))
    return static_cast<std::uint32_t>(std::stoul(s));
  return std::random_device{}();
}

// The payload of record `seq` of round `round`: anyone can regenerate it.
std::vector<std::uint8_t> PayloadOf(std::uint32_t round, std::uint32_t seq, std::uint32_t length) {
  std::vector<std::uint8_t> bytes(length);
  std::uint64_t x = (std::uint64_t{round} << 32 | seq) * 0x9e3779b97f4a7c15ull + 1;
  for (std::uint32_t i = 0; i < length; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(bytes.data() + i, &x, std::min<std::uint32_t>(8, length - i));
  }
  return bytes;
}

struct Head {
  std::uint32_t round, seq, length, check;
};

// A record like a sink's: a 16-byte header and the payload.
struct SelfDescribing {
  Head head;
  std::vector<std::uint8_t> payload;
  BlobRecord record() const {
    BlobRecord r;
    r.emplace_back(&head, sizeof head);
    r.emplace_back(payload.data(), static_cast<std::uint32_t>(payload.size()));
    return r;
  }
};

SelfDescribing Make(std::uint32_t round, std::uint32_t seq, std::uint32_t length) {
  SelfDescribing s{{round, seq, length, round ^ (seq * 2654435761u) ^ length},
                   PayloadOf(round, seq, length)};
  return s;
}

// Whether `r` is exactly a record that Make built; fills `head`.
bool Check(const BlobRecord& r, Head& head) {
  if (r.size() != 2 || r[0].size() != sizeof(Head))
    return false;
  std::memcpy(&head, r[0].data(), sizeof head);
  if (head.check != (head.round ^ (head.seq * 2654435761u) ^ head.length))
    return false;
  if (r[1].size() != head.length)
    return false;
  const auto expected = PayloadOf(head.round, head.seq, head.length);
  return head.length == 0 || std::memcmp(r[1].data(), expected.data(), head.length) == 0;
}

// Appends until killed, logging (chunk, round, seq) after each append.
[[noreturn]] void Appender(const std::string& dir, const std::string& log, std::uint32_t round,
                           std::uint32_t seed) {
  const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  std::mt19937 rng(seed);
  try {
    FileManager fm(dir, SmallRing());
    for (std::uint32_t seq = 0;; ++seq) {
      const SelfDescribing s = Make(round, seq, rng() % (128 * 1024));
      const BlobRecord r = s.record();
      std::uint32_t chunk;
      for (;;) {
        try {
          chunk = fm.write(r);
          break;
        } catch (const max_buffer_size_error&) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      const std::uint32_t entry[3] = {chunk, round, seq};
      if (::write(log_fd, entry, sizeof entry) != sizeof entry)
        ::_exit(3);
    }
  } catch (const std::exception& e) {
    std::cerr << "appender: " << e.what() << std::endl;
    ::_exit(2);
  }
}

struct Logged {
  std::uint32_t round, seq;
};

// Reads the log entries added since `offset` into `logged` (newest wins).
void ReadLog(const std::string& log, std::size_t& offset, std::map<std::uint32_t, Logged>& logged) {
  const auto bytes = [&] {
    std::vector<std::uint8_t> all;
    const int fd = ::open(log.c_str(), O_RDONLY);
    if (fd < 0)
      return all;
    std::uint8_t buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
      all.insert(all.end(), buf, buf + n);
    ::close(fd);
    return all;
  }();
  for (; offset + 12 <= bytes.size(); offset += 12) {
    std::uint32_t e[3];
    std::memcpy(e, bytes.data() + offset, 12);
    logged[e[0]] = {e[1], e[2]};
  }
}

TEST(CrashTest, EveryReopeningAfterAKillHoldsExactlyWhatWasAppended) {
  const std::uint32_t seed = Seed();
  std::cout << "seed " << seed << " (TRACKVAULT_SEED repeats it)" << std::endl;
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 rng(seed);
  TempDir tmp;
  const std::string dir = (tmp.path() / "data").string();
  const std::string log = (tmp.path() / "log").string();
  std::map<std::uint32_t, Logged> logged;
  std::size_t log_offset = 0;
  std::uint32_t newest_seen_round = 0;
  int wraps_seen = 0;

  for (std::uint32_t round = 1; round <= 25; ++round) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " round " << round);
    const std::uint32_t child_seed = rng();
    const auto delay = std::chrono::milliseconds(10 + rng() % 250);
    const pid_t pid = ::fork();
    if (pid == 0)
      Appender(dir, log, round, child_seed);
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the appender ended on its own, status " << status;
    ReadLog(log, log_offset, logged);

    FileManager fm(dir, SmallRing());
    const auto last = fm.lastChunkOnDisk();
    if (!last)
      continue;
    // The chunks held form one run ending at the newest on disk.
    std::uint32_t first = *last;
    while (fm.isValidIndex(first - 1))
      --first;
    Head previous{};
    bool have_previous = false;
    std::uint32_t held = 0;
    for (std::uint32_t n = first;; ++n) {
      BlobRecord r;
      ASSERT_NO_THROW(fm.read(n, r)) << "chunk " << n;
      Head head;
      ASSERT_TRUE(Check(r, head)) << "chunk " << n << " is not a record that was appended";
      const auto it = logged.find(n);
      if (it != logged.end()) {
        // The log may lag behind the store, never run ahead of it.
        ASSERT_GE(head.round, it->second.round) << "chunk " << n;
        if (head.round == it->second.round) {
          ASSERT_EQ(head.seq, it->second.seq) << "chunk " << n;
        }
      }
      if (have_previous) {
        ASSERT_TRUE(head.round > previous.round ||
                    (head.round == previous.round && head.seq == previous.seq + 1))
            << "chunk " << n << " does not follow its predecessor";
      }
      previous = head;
      have_previous = true;
      ++held;
      if (n == *last)
        break;
    }
    newest_seen_round = std::max(newest_seen_round, previous.round);
    if (first > 1)
      ++wraps_seen;
  }
  std::cout << "reopenings of a wrapped ring: " << wraps_seen << ", newest round on disk "
            << newest_seen_round << std::endl;
  EXPECT_GT(newest_seen_round, 0u);
}

TEST(CrashTest, CleanCloseAfterWrapsKeepsEveryRecordStillInTheRing) {
  TempDir tmp;
  const std::string dir = (tmp.path() / "data").string();
  std::mt19937 rng(7);
  std::uint32_t last = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> appended;  // chunk, seq
  {
    FileManager fm(dir, SmallRing());
    for (std::uint32_t seq = 0; seq < 600; ++seq) {
      const SelfDescribing s = Make(1, seq, rng() % (128 * 1024));
      for (;;) {
        try {
          last = fm.write(s.record());
          break;
        } catch (const max_buffer_size_error&) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      appended.emplace_back(last, seq);
    }
  }
  FileManager fm(dir, SmallRing());
  ASSERT_EQ(fm.lastChunkOnDisk(), last);
  std::size_t held = 0;
  for (const auto& [chunk, seq] : appended) {
    if (!fm.isValidIndex(chunk)) {
      EXPECT_EQ(held, 0u) << "chunk " << chunk << " missing in the middle";
      continue;
    }
    BlobRecord r;
    fm.read(chunk, r);
    Head head;
    ASSERT_TRUE(Check(r, head));
    EXPECT_EQ(head.seq, seq);
    ++held;
  }
  EXPECT_GT(held, 0u);
  EXPECT_LT(held, appended.size());  // the ring wrapped
}

// Ends the calling child at once, as a crash would: nothing is destroyed.
[[noreturn]] void Die() {
  ::raise(SIGKILL);
  ::_exit(9);
}

// Runs `body` in a child; `body` ends with Die(), inside the scope of what it
// opened, so that nothing is closed cleanly.
void InKilledChild(const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    try {
      body();
    } catch (const std::exception& e) {
      std::cerr << "child: " << e.what() << std::endl;
    }
    ::_exit(2);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
}

std::vector<std::string> ReadAll(Track::Impl& t) {
  std::vector<std::string> out;
  t.seekg(0u);
  while (!t.atEnd()) {
    Blob b;
    t.read(b);
    out.push_back(testing::Text(b));
  }
  return out;
}

TEST(TrackCrashTest, IdleTrackNeverReturnsAnotherTracksRecords) {
  testing::StoreDirs s;
  s.fm.reset();
  InKilledChild([&] {
    s.Open();
    auto a = s.OpenTrack(1);
    a->append(testing::Owned("a0"));
    a->append(testing::Owned("a1"));
    s.fm->flush();
    a->append(testing::Owned("a2"));  // its block never reaches the disk
    a->append(testing::Owned("a3"));
    a->commitDB();
    Die();
  });
  InKilledChild([&] {
    s.Open();
    auto a = s.OpenTrack(1);
    auto b = s.OpenTrack(2);
    // b now gets the chunk numbers a2 and a3 had.
    b->append(testing::Owned("b0"));
    b->append(testing::Owned("b1"));
    s.fm->flush();
    b->commitDB();
    Die();
  });
  s.Open();
  auto a = s.OpenTrack(1);
  EXPECT_EQ(ReadAll(*a), (std::vector<std::string>{"a0", "a1"}));
  auto b = s.OpenTrack(2);
  EXPECT_EQ(ReadAll(*b), (std::vector<std::string>{"b0", "b1"}));
}

TEST(TrackCrashTest, ACommitWithoutAppendsAfterARestartLosesNothing) {
  testing::StoreDirs s;
  s.fm.reset();
  InKilledChild([&] {
    s.Open();
    auto t = s.OpenTrack(1);
    t->append(testing::Owned("r0"));
    s.fm->flush();
    t->commitDB();  // TRUE: r0
    t->commitDB();  // FALSE: r0
    t->append(testing::Owned("r1"));
    t->setInfo(std::string("info"));
    s.fm->flush();
    t->commitDB();  // TRUE: r0 r1
    Die();
  });
  InKilledChild([&] {
    s.Open();
    auto t = s.OpenTrack(1);
    t->commitDB();  // FALSE, with nothing appended since the load
    Die();
  });
  s.Open();
  auto t = s.OpenTrack(1);
  EXPECT_EQ(ReadAll(*t), (std::vector<std::string>{"r0", "r1"}));
  std::string info;
  t->getInfo(info);
  EXPECT_EQ(info, "info");
}

TEST(TrackCrashTest, AKillDuringCommitsLoadsACompleteCopy) {
  const std::uint32_t seed = Seed();
  std::cout << "seed " << seed << " (TRACKVAULT_SEED repeats it)" << std::endl;
  std::mt19937 rng(seed);
  testing::StoreDirs s;
  s.fm.reset();
  std::size_t newest = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " round " << round);
    const auto delay = std::chrono::milliseconds(20 + rng() % 150);
    const pid_t pid = ::fork();
    if (pid == 0) {
      try {
        s.Open();
        TrackOptions busy;
        busy.dbWriterPeriod = std::chrono::milliseconds(1);
        auto t = s.OpenTrack(1, busy);
        for (unsigned seq = 0;; ++seq) {
          t->append(testing::Owned(std::to_string(round) + ":" + std::to_string(seq)));
          t->setInfo(seq);
          if (seq % 50 == 0)
            s.fm->flush();
        }
      } catch (const std::exception& e) {
        std::cerr << "child: " << e.what() << std::endl;
        ::_exit(2);
      }
    }
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child status " << status;
    s.Open();
    auto t = s.OpenTrack(1);
    // The track's own records, in append order, none missing in the middle.
    const auto records = ReadAll(*t);
    std::pair<int, unsigned> previous{-1, 0};
    for (const auto& r : records) {
      const auto colon = r.find(':');
      ASSERT_NE(colon, std::string::npos) << r;
      const std::pair<int, unsigned> here{std::stoi(r.substr(0, colon)),
                                          static_cast<unsigned>(std::stoul(r.substr(colon + 1)))};
      if (previous.first == here.first) {
        ASSERT_EQ(here.second, previous.second + 1) << r;
      } else {
        ASSERT_GT(here.first, previous.first) << r;
      }
      previous = here;
    }
    newest = std::max(newest, records.size());
    t.reset();
    s.fm.reset();
  }
  EXPECT_GT(newest, 0u);
}

}  // namespace
}  // namespace vmark::trackvault
