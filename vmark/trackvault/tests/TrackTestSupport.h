#pragma once

#include <boost/make_shared.hpp>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "BlockImages.h"
#include "StoreTestSupport.h"
#include "vmark/trackvault/FileManager.h"
#include "vmark/trackvault/TrackImpl.h"

namespace vmark::trackvault::testing {

inline FileManager::Options SmallRing(std::uint32_t files = 1, std::uint32_t blocks = 4) {
  FileManager::Options o;
  o.numFiles = files;
  o.blocksPerFile = blocks;
  return o;
}

// Options whose DB writer never commits on its own during a test.
inline TrackOptions Quiet() {
  TrackOptions o;
  o.dbWriterPeriod = std::chrono::hours(1);
  return o;
}

// A data directory, a block store over it and a DB directory for tracks.
struct StoreDirs {
  TempDir tmp;
  std::filesystem::path data = tmp.path() / "data";
  std::filesystem::path db = tmp.path() / "db";
  boost::shared_ptr<FileManager> fm;

  explicit StoreDirs(FileManager::Options ring = SmallRing()) { Open(ring); }
  void Open(FileManager::Options ring = SmallRing()) {
    fm.reset();
    fm = boost::make_shared<FileManager>(data.string(), ring);
  }
  boost::shared_ptr<Track::Impl> OpenTrack(unsigned id, TrackOptions o = Quiet()) {
    return Track::Impl::open((db / std::to_string(id)).string(), fm, o);
  }
};

inline std::string ReadNext(Track::Impl& t) {
  Blob b;
  t.read(b);
  return Text(b);
}

template <class E, class F>
std::string ThrownText(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

template <class P>
bool WaitFor(P&& predicate, std::chrono::seconds deadline = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > until)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace vmark::trackvault::testing
