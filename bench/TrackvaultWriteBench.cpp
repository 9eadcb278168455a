// trackvault-write-bench DIR [MiB]
//
// Compares the recorder's write rate with the card's own: dd writing 4 MiB
// blocks, each durable before the next (as the recorder writes them), then
// the recorder appending sink-like records to three tracks as fast as it
// accepts them, then dd again. Prints both dd rates, the recorder's disk and
// payload rates, how often it had to wait for a buffer, the file system and
// the ratio recorder / mean dd (the target is 0.9 or more).

#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/make_shared.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "vmark/trackvault/TrackImpl.h"

namespace {

namespace fs = std::filesystem;
using vmark::trackvault::Blob;
using vmark::trackvault::BlobRecord;
using vmark::trackvault::Block;
using vmark::trackvault::FileManager;
using vmark::trackvault::Track;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Runs dd writing `blocks` blocks of 4 MiB with O_DSYNC; returns MiB/s.
double DdRate(const fs::path& dir, std::uint64_t blocks) {
  const fs::path target = dir / "trackvault-bench-dd";
  const std::string of = "of=" + target.string();
  const std::string count = "count=" + std::to_string(blocks);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("dd", "dd", "if=/dev/zero", of.c_str(), "bs=4M", count.c_str(), "oflag=dsync",
             "status=none", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double seconds = Seconds(start);
  fs::remove(target);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "dd failed\n");
    std::exit(1);
  }
  return static_cast<double>(blocks) * 4 / seconds;
}

std::string FileSystemOf(const fs::path& dir, bool& tmpfs) {
  struct statfs st {};
  tmpfs = false;
  if (::statfs(dir.c_str(), &st) != 0)
    return "unknown";
  switch (static_cast<unsigned long>(st.f_type)) {
    case 0x01021994:
      tmpfs = true;
      return "tmpfs";
    case 0xEF53:
      return "ext2/3/4";
    case 0x58465342:
      return "xfs";
    case 0x9123683E:
      return "btrfs";
    case 0x4d44:
      return "vfat";
    case 0x2011BAB0:
      return "exfat";
    default: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(st.f_type));
      return buf;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s DIR [MiB]\n", argv[0]);
    return 2;
  }
  const fs::path dir = argv[1];
  const std::uint64_t mib = argc == 3 ? std::stoull(argv[2]) : 1024;
  const std::uint64_t blocks = std::max<std::uint64_t>(1, mib / 4);
  fs::create_directories(dir);
  bool tmpfs = false;
  const std::string fs_type = FileSystemOf(dir, tmpfs);

  const double dd_before = DdRate(dir, blocks);

  const fs::path data = dir / "trackvault-bench-data";
  const fs::path db = dir / "trackvault-bench-db";
  std::uint64_t payload = 0, retries = 0;
  double seconds = 0;
  std::uint64_t disk_bytes = 0;
  {
    // A ring larger than what is written: the store never wraps.
    FileManager::Options ring;
    ring.blocksPerFile = FileManager::fileSize / Block::size;
    ring.numFiles = static_cast<std::uint32_t>(blocks / ring.blocksPerFile + 2);
    auto fm = boost::make_shared<FileManager>(data.string(), ring);
    std::vector<boost::shared_ptr<Track::Impl>> tracks;
    for (int i = 1; i <= 3; ++i)
      tracks.push_back(Track::Impl::open((db / std::to_string(i)).string(), fm));

    std::mt19937 rng(1);
    std::vector<std::uint8_t> bytes(150 * 1024);
    for (auto& b : bytes)
      b = static_cast<std::uint8_t>(rng());
    std::uint8_t header[16] = {};
    auto append = [&](Track::Impl& t, std::uint32_t size) {
      BlobRecord r;
      r.emplace_back(header, sizeof header);
      r.emplace_back(bytes.data(), size);
      for (;;) {
        try {
          t.append(r);
          break;
        } catch (const vmark::trackvault::max_buffer_size_error&) {
          ++retries;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      payload += size;
    };
    const std::uint64_t target = blocks * Block::size * 97 / 100;
    const auto start = Clock::now();
    for (std::uint64_t frame = 0; payload < target; ++frame) {
      append(*tracks[0], 20 * 1024 + rng() % (130 * 1024));  // video
      for (int a = 0; a < 4; ++a)
        append(*tracks[1], 640);  // audio
      if (frame % 5 == 0)
        append(*tracks[2], 1024);  // metadata
    }
    fm->flush();
    seconds = Seconds(start);
    for (fs::directory_iterator it(data), end; it != end; ++it)
      disk_bytes += fs::file_size(it->path());
    tracks.clear();
  }
  fs::remove_all(data);
  fs::remove_all(db);

  const double dd_after = DdRate(dir, blocks);
  const double disk_rate = static_cast<double>(disk_bytes) / (1 << 20) / seconds;
  const double payload_rate = static_cast<double>(payload) / (1 << 20) / seconds;
  const double dd_mean = (dd_before + dd_after) / 2;
  std::printf("file system:        %s\n", fs_type.c_str());
  std::printf("dd before:          %.1f MiB/s\n", dd_before);
  std::printf("recorder disk:      %.1f MiB/s (%llu MiB in %.2f s)\n", disk_rate,
              static_cast<unsigned long long>(disk_bytes >> 20), seconds);
  std::printf("recorder payload:   %.1f MiB/s\n", payload_rate);
  std::printf("buffer retries:     %llu\n", static_cast<unsigned long long>(retries));
  std::printf("dd after:           %.1f MiB/s\n", dd_after);
  std::printf("recorder / mean dd: %.2f (target >= 0.9)\n", disk_rate / dd_mean);
  if (tmpfs)
    std::printf("warning: %s is on tmpfs, where fsync costs nothing\n", dir.c_str());
  return 0;
}
