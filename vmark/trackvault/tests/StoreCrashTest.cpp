// The whole store killed at random moments, on the recording manager's
// layout (/media/sd on tmpfs inside scripts/isolate).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <tuple>

#include "TrackTestSupport.h"
#include "vmark/trackvault/Trackvault.h"

namespace vmark::trackvault {
namespace {

namespace fs = std::filesystem;
const fs::path kData = "/media/sd/data";
const fs::path kDb = "/media/sd/database";
const fs::path kInfoLog = "/media/sd/info-log";

Trackvault::Options SmallStore() {
  Trackvault::Options o;
  o.ring = testing::SmallRing(2, 2);
  o.track.dbWriterPeriod = std::chrono::milliseconds(20);
  return o;
}

// "T<track>:<round>:<seq>|" then padding.
std::string RecordText(unsigned track, unsigned round, unsigned seq, std::size_t pad) {
  std::string s =
      "T" + std::to_string(track) + ":" + std::to_string(round) + ":" + std::to_string(seq) + "|";
  s.append(pad, static_cast<char>('a' + (seq % 26)));
  return s;
}

struct Parsed {
  unsigned track = 0, round = 0, seq = 0;
  bool ok = false;
};

Parsed Parse(const std::string& s) {
  Parsed p;
  const auto bar = s.find('|');
  if (s.empty() || s[0] != 'T' || bar == std::string::npos)
    return p;
  if (std::sscanf(s.c_str(), "T%u:%u:%u|", &p.track, &p.round, &p.seq) != 3)
    return p;
  const std::size_t pad = s.size() - bar - 1;
  p.ok = s.substr(bar + 1) == std::string(pad, static_cast<char>('a' + (p.seq % 26)));
  return p;
}

unsigned long Key(unsigned round, unsigned seq) {
  return (static_cast<unsigned long>(round) << 32) | seq;
}

[[noreturn]] void Writer(unsigned round, std::uint32_t seed,
                         const testing::ProgressPipe& progress) {
  try {
    std::mt19937 rng(seed);
    auto store = Trackvault::create(kData.string(), kDb.string(), SmallStore());
    auto recs = store->getRecordings();
    auto rec = recs.empty() ? store->newRecording().lock() : recs.front().lock();
    while (rec->getTracks().size() < 3)
      rec->newTrack();
    std::vector<boost::shared_ptr<Track>> active;
    for (const auto& w : rec->getTracks()) {
      if (rng() % 4 != 0)
        active.push_back(w.lock());  // some rounds leave a track idle
    }
    if (active.empty())
      active.push_back(rec->getTracks().front().lock());
    const int log = ::open(kInfoLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    for (unsigned seq = 0;; ++seq) {
      auto& t = active[seq % active.size()];
      const std::string text = RecordText(t->getId(), round, seq, 20000 + rng() % 40000);
      for (;;) {
        try {
          *t << testing::Owned(text);
          break;
        } catch (const max_buffer_size_error&) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      if (seq == 300)
        progress.Signal();
      if (seq % 97 == 0) {
        rec->setInfo(Key(round, seq));
        const unsigned long logged = Key(round, seq);
        if (::write(log, &logged, sizeof logged) != sizeof logged)
          ::_exit(3);
      }
      if (seq % 401 == 400 && t->size() > 10)
        t->eraseRange(0, t->size() / 3);  // retention
      if (seq == 600 && rng() % 3 == 0) {
        // Erase a track that is not the highest, so that ids are never reused.
        auto tracks = rec->getTracks();
        const unsigned victim = tracks.front().lock()->getId();
        active.erase(std::remove_if(active.begin(), active.end(),
                                    [&](const auto& a) { return a->getId() == victim; }),
                     active.end());
        rec->eraseTrack(victim);
        active.push_back(rec->newTrack().lock());
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "writer: " << e.what() << std::endl;
    ::_exit(2);
  }
}

unsigned long LastLoggedInfo() {
  const int fd = ::open(kInfoLog.c_str(), O_RDONLY);
  if (fd < 0)
    return 0;
  unsigned long v = 0, last = 0;
  while (::read(fd, &v, sizeof v) == sizeof v)
    last = v;
  ::close(fd);
  return last;
}

TEST(StoreCrashTest, WhatAKillLeavesLoadsWholeAndInOrder) {
  if (std::getenv("TAVIK_ISOLATED") == nullptr)
    GTEST_SKIP() << "needs scripts/isolate";
  const std::uint32_t seed =
      std::getenv("TRACKVAULT_SEED")
          ? static_cast<std::uint32_t>(std::stoul(std::getenv("TRACKVAULT_SEED")))
          : std::random_device{}();
  std::cout << "seed " << seed << " (TRACKVAULT_SEED repeats it)" << std::endl;
  std::mt19937 rng(seed);
  std::map<unsigned, unsigned long> newest;  // per track: newest record seen
  for (unsigned round = 1; round <= 24; ++round) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " round " << round);
    const std::uint32_t child_seed = rng();
    const auto delay = std::chrono::milliseconds(rng() % 400);
    testing::ProgressPipe progress;
    const pid_t pid = ::fork();
    if (pid == 0)
      Writer(round, child_seed, progress);
    if (!progress.Wait()) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      FAIL() << "the child made no progress";
    }
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own, status " << status;

    auto store = Trackvault::create(kData.string(), kDb.string(), SmallStore());
    const auto recs = store->getRecordings();
    if (recs.empty())
      continue;
    ASSERT_EQ(recs.size(), 1u);
    auto rec = recs.front().lock();
    // Every track directory loads: no erasure was left half done.
    std::size_t dirs = 0;
    for (const auto& e : fs::directory_iterator(kDb / std::to_string(rec->getId()))) {
      if (e.is_directory() && e.path().filename().string()[0] != '.')
        ++dirs;
    }
    ASSERT_EQ(rec->getTracks().size(), dirs);
    unsigned long info = 0;
    try {
      rec->getInfo(info);
    } catch (const std::ios_base::failure&) {
    }
    ASSERT_GE(info, LastLoggedInfo()) << "the info of a setInfo that returned was lost";

    std::map<unsigned, unsigned long> seen;
    for (const auto& w : rec->getTracks()) {
      const unsigned id = w.lock()->getId();
      auto reader = rec->createReaderForTrack(id);
      reader->seekg(0u);
      Parsed previous;
      while (!reader->atEnd()) {
        Blob b;
        *reader >> b;
        const Parsed p = Parse(testing::Text(b));
        ASSERT_TRUE(p.ok) << "track " << id << " holds a record that was never appended";
        ASSERT_EQ(p.track, id) << "track " << id << " returns another track's record";
        if (previous.ok) {
          ASSERT_GT(Key(p.round, p.seq), Key(previous.round, previous.seq))
              << "out of order in track " << id;
        }
        previous = p;
      }
      if (previous.ok)
        seen[id] = Key(previous.round, previous.seq);
    }
    for (const auto& [id, key] : newest) {
      const auto it = seen.find(id);
      if (it == seen.end())
        continue;  // erased, or emptied from the front
      ASSERT_GE(it->second, key) << "track " << id
                                 << " lost records at its end that a reopening had shown";
    }
    for (const auto& [id, key] : seen)
      newest[id] = key;
  }
  EXPECT_FALSE(newest.empty());
}

}  // namespace
}  // namespace vmark::trackvault
