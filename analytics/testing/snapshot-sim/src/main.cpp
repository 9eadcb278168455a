// snapshot-sim <ini>: the camera's snapshot device and contiguous-memory
// device "/dev/cmem" on a PC, both served from one simulated physical memory
// (a memory file). Nodes are Unix sockets under TAVIK_PLATFORM_ROOT, reached
// through the device layer (tavik/platform/DeviceLayer.h): each ioctl is one
// request and one answer, and mmap maps the memory file at the physical
// address.
//
// cmem: allocate (u32 size in, physical address out; refused when the
// memory is exhausted), free (u32 address; refused for an address no block
// starts at). Snapshot device: get format (crop.width, crop.height, type
// "S420"), seek, get frame (the newest frame as packed NV12 with a new frame
// id per captured frame and its capture time; written only when it fits in
// one allocated block and in bufSize, else refused).
//
// Frames come from the simulated chip's scene (the built-in one, or with
// "scene = PATH" that of a sensor description, as the chip draws it for the
// streams), or from a raw NV12 clip, once or looping, paced in real time or
// one new frame per request.
//
// A control socket (one line per connection, one answer) lets tests change
// the size ("SIZE w h"), hold the frame id ("HOLD 1"/"HOLD 0"), fail the
// next requests of the snapshot device ("FAIL n"), remove and restore its
// node ("REMOVE", "RESTORE") and read ("LOG") or clear ("CLEAR") the requests
// it saw (the newest kLogLines of them). Answers are "OK", the log lines, or
// "ERROR <reason>".
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Scene.h"
#include "tavik/core/IniFile.h"
#include "tavik/platform/DeviceLayer.h"
#include "tavik/platform/SensorDescription.h"

namespace {

constexpr std::uint32_t kAllocate = 0xC0044300;
constexpr std::uint32_t kFree = 0x40044301;
constexpr std::uint32_t kGetFormat = 0x80045303;
constexpr std::uint32_t kSeek = 0x80045304;
constexpr std::uint32_t kGetFrame = 0x80045307;
constexpr std::uint32_t kS420 = 0x30323453;
constexpr std::size_t kRecordSize = 88;
// Physical addresses start here, so that 0 is never one.
constexpr std::uint64_t kMemoryBase = 0x100000;
constexpr std::uint64_t kPage = 4096;
// Requests remembered for "LOG": a client that polls for ever must not grow
// the simulator.
constexpr std::size_t kLogLines = 1000;

std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop = true; }

struct Config {
  std::string node = "/dev/tessvar_snapshot0";
  int width = 320;
  int height = 240;
  int frame_rate = 10;
  bool per_request = false;
  std::string clip;
  bool clip_loop = true;
  std::uint64_t memory = 16 * 1024 * 1024;
  std::string control;
  std::string scene;  // a sensor description whose scene is drawn; empty: a built-in one
};

Config LoadConfig(const char* path) {
  tavik::core::IniFile ini;
  ini.Load(path);
  Config c;
  const std::string g = "snapshot";
  c.node = ini.GetValueOrDefault(g, "node", c.node);
  c.width = ini.GetIntOrDefault(g, "width", c.width);
  c.height = ini.GetIntOrDefault(g, "height", c.height);
  c.frame_rate = ini.GetIntOrDefault(g, "frame_rate", c.frame_rate);
  c.per_request = ini.GetValueOrDefault(g, "pacing", "realtime") == "request";
  c.clip = ini.GetValueOrDefault(g, "clip", "");
  c.clip_loop = ini.GetIntOrDefault(g, "clip_loop", 1) != 0;
  c.memory = static_cast<std::uint64_t>(ini.GetDoubleOrDefault(g, "memory", 16777216.0));
  c.control = ini.GetValueOrDefault(g, "control", "");
  c.scene = ini.GetValueOrDefault(g, "scene", "");
  if (c.width < 2 || c.height < 2 || c.width > 4096 || c.height > 4096 || c.width % 2 != 0 ||
      c.height % 2 != 0 || c.frame_rate < 1 || c.frame_rate > 240 || c.memory < 2 * kMemoryBase) {
    throw std::runtime_error("snapshot-sim: bad size, frame rate or memory in " +
                             std::string(path));
  }
  c.memory = (c.memory + kPage - 1) / kPage * kPage;
  return c;
}

// A frame as the device hands it out.
struct Frame {
  std::uint32_t id = 0;
  timeval time{};
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bytes;  // packed NV12
};

class Simulator {
 public:
  explicit Simulator(const Config& config) : config_(config) {
    memory_fd_ = ::memfd_create("snapshot-sim", MFD_CLOEXEC);
    if (memory_fd_ < 0 || ::ftruncate(memory_fd_, static_cast<off_t>(config.memory)) != 0) {
      throw std::runtime_error(std::string("snapshot-sim: memory: ") + std::strerror(errno));
    }
    memory_ = static_cast<std::uint8_t*>(::mmap(nullptr, config.memory, PROT_READ | PROT_WRITE,
                                                MAP_SHARED, memory_fd_, 0));
    if (memory_ == MAP_FAILED) {
      throw std::runtime_error("snapshot-sim: cannot map its memory");
    }
    width_ = config.width;
    height_ = config.height;
    tavik::platform::SensorDescription sensor;
    if (!config.scene.empty()) {
      // The chip's own description: the same scene as the streams, scaled.
      sensor = tavik::platform::SensorDescription::Load(config.scene);
    } else {
      sensor.width = 640;
      sensor.height = 480;
    }
    sensor.frame_rate_milli_hz = static_cast<unsigned>(config.frame_rate) * 1000;
    scene_ = std::make_unique<tavik::platform::chip::Scene>(sensor);
    if (!config.clip.empty()) {
      clip_ = std::fopen(config.clip.c_str(), "rb");
      if (clip_ == nullptr) {
        throw std::runtime_error("snapshot-sim: cannot open the clip " + config.clip);
      }
    }
    start_ = std::chrono::steady_clock::now();
    ::gettimeofday(&start_wall_, nullptr);
  }

  int MemoryFd() const { return memory_fd_; }

  // One request of a client of `node_kind` ("cmem" or "snapshot"): fills the
  // answer's result, errno and record.
  void Handle(const std::string& node_kind, std::uint32_t request, std::vector<std::uint8_t>& record,
              std::int32_t& result, std::int32_t& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    result = 0;
    error = 0;
    std::ostringstream line;
    if (node_kind == "cmem") {
      std::uint32_t value = 0;
      if (record.size() >= 4) {
        std::memcpy(&value, record.data(), 4);
      }
      if (request == kAllocate && record.size() == 4) {
        const std::uint64_t address = Allocate(value);
        line << "cmem allocate " << value << " -> ";
        if (address == 0) {
          result = -1;
          error = ENOMEM;
          line << "refused";
        } else {
          std::uint32_t out = static_cast<std::uint32_t>(address);
          std::memcpy(record.data(), &out, 4);
          line << address;
        }
      } else if (request == kFree && record.size() == 4) {
        line << "cmem free " << value;
        if (blocks_.erase(value) == 0) {
          result = -1;
          error = EINVAL;
          line << " refused";
        }
      } else {
        result = -1;
        error = ENOTTY;
        line << "cmem request " << request << " refused";
      }
    } else if (fail_ > 0) {
      --fail_;
      result = -1;
      error = EIO;
      line << "snapshot request " << request << " failed";
    } else if (request == kGetFormat && record.size() == kRecordSize) {
      std::fill(record.begin(), record.end(), 0);
      const std::uint32_t type = kS420;
      const std::uint16_t w = static_cast<std::uint16_t>(width_);
      const std::uint16_t h = static_cast<std::uint16_t>(height_);
      std::memcpy(record.data() + 12, &type, 4);
      std::memcpy(record.data() + 84, &w, 2);
      std::memcpy(record.data() + 86, &h, 2);
      line << "snapshot format " << width_ << "x" << height_;
    } else if (request == kSeek && record.size() == 8) {
      line << "snapshot seek";
    } else if (request == kGetFrame && record.size() == kRecordSize) {
      GetFrame(record, result, error, line);
    } else {
      result = -1;
      error = ENOTTY;
      line << node_kind << " request " << request << " refused";
    }
    Remember(line.str());
  }

  void Log(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    Remember(line);
  }

  // A control command's answer.
  std::string Command(const std::string& text, bool& remove, bool& restore) {
    std::istringstream in(text);
    std::string verb;
    in >> verb;
    std::lock_guard<std::mutex> lock(mutex_);
    if (verb == "SIZE") {
      int w = 0;
      int h = 0;
      in >> w >> h;
      if (w < 2 || h < 2 || w > 4096 || h > 4096 || w % 2 != 0 || h % 2 != 0) {
        return "ERROR bad size\n";
      }
      width_ = w;
      height_ = h;
      return "OK\n";
    }
    if (verb == "HOLD") {
      int on = 0;
      in >> on;
      hold_ = on != 0;
      return "OK\n";
    }
    if (verb == "FAIL") {
      int n = 0;
      in >> n;
      fail_ = n;
      return "OK\n";
    }
    if (verb == "REMOVE") {
      remove = true;
      return "OK\n";
    }
    if (verb == "RESTORE") {
      restore = true;
      return "OK\n";
    }
    if (verb == "LOG") {
      std::string out;
      for (const std::string& line : log_) {
        out += line + "\n";
      }
      return out;
    }
    if (verb == "CLEAR") {
      log_.clear();
      return "OK\n";
    }
    return "ERROR unknown command\n";
  }

 private:
  // Under mutex_.
  void Remember(std::string line) {
    if (log_.size() >= kLogLines) {
      log_.pop_front();
    }
    log_.push_back(std::move(line));
  }

  // Under mutex_. A page-aligned block; 0 when the memory is exhausted.
  std::uint64_t Allocate(std::uint32_t size) {
    if (size == 0) {
      return 0;
    }
    const std::uint64_t need = (static_cast<std::uint64_t>(size) + kPage - 1) / kPage * kPage;
    std::uint64_t candidate = kMemoryBase;
    for (const auto& [address, length] : blocks_) {
      if (candidate + need <= address) {
        break;
      }
      candidate = std::max(candidate, address + (length + kPage - 1) / kPage * kPage);
    }
    if (candidate + need > config_.memory || candidate + need > 0xFFFFFFFFull) {
      return 0;
    }
    blocks_[candidate] = size;
    return candidate;
  }

  // Under mutex_. The frame now produced (a new one per request when paced
  // by requests), unless the id is held.
  const Frame& Newest() {
    if (hold_ && current_.id != 0) {
      return current_;
    }
    const long interval_ms = 1000 / config_.frame_rate;
    std::uint64_t index;
    if (config_.per_request) {
      index = requests_++;
    } else {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start_)
                               .count();
      index = static_cast<std::uint64_t>(elapsed / interval_ms);
    }
    if (clip_ != nullptr) {
      const std::uint64_t size = static_cast<std::uint64_t>(width_) * height_ * 3 / 2;
      ::fseeko(clip_, 0, SEEK_END);
      const std::uint64_t frames = static_cast<std::uint64_t>(::ftello(clip_)) / size;
      if (frames == 0) {
        return current_;
      }
      if (!config_.clip_loop) {
        index = std::min(index, frames - 1);  // the last frame stays the newest
      }
      const std::uint64_t in_clip = index % frames;
      if (current_.id == index + 1 && current_.width == width_) {
        return current_;
      }
      current_.bytes.resize(size);
      ::fseeko(clip_, static_cast<off_t>(in_clip * size), SEEK_SET);
      if (std::fread(current_.bytes.data(), 1, size, clip_) != size) {
        return current_;
      }
    } else {
      if (current_.id == index + 1 && current_.width == width_ && current_.height == height_) {
        return current_;
      }
      tavik::platform::chip::Image image;
      image.Allocate(width_, height_);
      scene_->Render(static_cast<std::uint32_t>(index * static_cast<std::uint64_t>(interval_ms)),
                     tavik::platform::chip::Window{0, 0, 640, 480}, {}, image);
      current_.bytes.resize(static_cast<std::size_t>(width_) * height_ * 3 / 2);
      std::uint8_t* out = current_.bytes.data();
      for (int y = 0; y < height_; ++y, out += width_) {
        std::memcpy(out, image.Luma(y), static_cast<std::size_t>(width_));
      }
      for (int y = 0; y < height_ / 2; ++y, out += width_) {
        std::memcpy(out, image.Chroma(y), static_cast<std::size_t>(width_));
      }
    }
    current_.id = static_cast<std::uint32_t>(index + 1);
    current_.width = width_;
    current_.height = height_;
    const std::uint64_t at_ms = index * static_cast<std::uint64_t>(interval_ms);
    const std::uint64_t micros =
        static_cast<std::uint64_t>(start_wall_.tv_usec) + (at_ms % 1000) * 1000;
    current_.time.tv_sec = start_wall_.tv_sec + static_cast<time_t>(at_ms / 1000 + micros / 1000000);
    current_.time.tv_usec = static_cast<suseconds_t>(micros % 1000000);
    return current_;
  }

  // Under mutex_.
  void GetFrame(std::vector<std::uint8_t>& record, std::int32_t& result, std::int32_t& error,
                std::ostringstream& line) {
    std::uint32_t phys = 0;
    std::uint32_t buf_size = 0;
    std::memcpy(&phys, record.data() + 24, 4);
    std::memcpy(&buf_size, record.data() + 36, 4);
    const Frame& frame = Newest();
    const std::uint64_t used = frame.bytes.size();
    line << "snapshot frame " << phys << " " << buf_size << " ";
    // The block that holds the physical address.
    auto block = blocks_.upper_bound(phys);
    const bool in_block = block != blocks_.begin() &&
                          phys + used <= std::prev(block)->first + std::prev(block)->second;
    if (frame.id == 0 || used == 0 || used > buf_size || !in_block) {
      result = -1;
      error = EINVAL;
      line << "refused";
      return;
    }
    std::memcpy(memory_ + phys, frame.bytes.data(), used);
    const std::int32_t sec = static_cast<std::int32_t>(frame.time.tv_sec);
    const std::int32_t usec = static_cast<std::int32_t>(frame.time.tv_usec);
    const std::uint32_t type = kS420;
    const std::uint16_t w = static_cast<std::uint16_t>(frame.width);
    const std::uint16_t h = static_cast<std::uint16_t>(frame.height);
    const std::uint32_t used32 = static_cast<std::uint32_t>(used);
    std::memcpy(record.data(), &frame.id, 4);
    std::memcpy(record.data() + 4, &sec, 4);
    std::memcpy(record.data() + 8, &usec, 4);
    std::memcpy(record.data() + 12, &type, 4);
    std::memcpy(record.data() + 16, &w, 2);
    std::memcpy(record.data() + 18, &h, 2);
    std::memcpy(record.data() + 40, &used32, 4);
    line << "-> " << frame.id << " " << used;
  }

  Config config_;
  int memory_fd_ = -1;
  std::uint8_t* memory_ = nullptr;
  std::mutex mutex_;
  int width_;                                  // Guarded by mutex_.
  int height_;                                 // Guarded by mutex_.
  bool hold_ = false;                          // Guarded by mutex_.
  int fail_ = 0;                               // Guarded by mutex_.
  std::uint64_t requests_ = 0;                 // Guarded by mutex_.
  std::map<std::uint64_t, std::uint32_t> blocks_;  // Guarded by mutex_.
  std::deque<std::string> log_;                // Guarded by mutex_.
  Frame current_;                              // Guarded by mutex_.
  std::unique_ptr<tavik::platform::chip::Scene> scene_;
  std::FILE* clip_ = nullptr;
  std::chrono::steady_clock::time_point start_;
  timeval start_wall_{};
};

int Listen(const std::string& path, int type) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ::unlink(path.c_str());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    throw std::runtime_error("snapshot-sim: path too long: " + path);
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0) {
    throw std::runtime_error("snapshot-sim: cannot listen at " + path + ": " +
                             std::strerror(errno));
  }
  return fd;
}

// The connections of one node, so that removing it can end them.
struct Connections {
  std::mutex mutex;
  std::set<int> fds;  // Guarded by mutex.
  void Add(int fd) {
    std::lock_guard<std::mutex> lock(mutex);
    fds.insert(fd);
  }
  void Remove(int fd) {
    std::lock_guard<std::mutex> lock(mutex);
    fds.erase(fd);
  }
  void ShutdownAll() {
    std::lock_guard<std::mutex> lock(mutex);
    for (int fd : fds) {
      ::shutdown(fd, SHUT_RDWR);
    }
  }
};

// Serves one client of a node until it goes.
void Serve(Simulator& simulator, const std::string& kind, int fd, Connections& connections) {
  std::vector<std::uint8_t> message(4 + 4096);
  bool opened = false;
  for (;;) {
    msghdr header{};
    iovec part{message.data(), message.size()};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
    header.msg_control = space;
    header.msg_controllen = sizeof space;
    const ssize_t got = ::recvmsg(fd, &header, MSG_CMSG_CLOEXEC);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) {
        continue;
      }
      break;
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
        int data_fd;
        std::memcpy(&data_fd, CMSG_DATA(c), sizeof(int));
        ::close(data_fd);  // nothing is read or written on the data end
      }
    }
    if (!opened) {
      opened = got >= 4 && std::memcmp(message.data(), "OPEN", 4) == 0;
      if (!opened) {
        break;
      }
      simulator.Log(kind + " open");
      continue;
    }
    if (got < 4) {
      break;
    }
    std::uint32_t request;
    std::memcpy(&request, message.data(), 4);
    if (request == tavik::platform::kMapMemoryRequest) {
      simulator.Log(kind + " map");
      std::int32_t answer[2] = {0, 0};
      iovec out{answer, sizeof answer};
      alignas(cmsghdr) char rights[CMSG_SPACE(sizeof(int))] = {};
      msghdr reply{};
      reply.msg_iov = &out;
      reply.msg_iovlen = 1;
      reply.msg_control = rights;
      reply.msg_controllen = sizeof rights;
      cmsghdr* c = CMSG_FIRSTHDR(&reply);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int));
      const int memory = simulator.MemoryFd();
      std::memcpy(CMSG_DATA(c), &memory, sizeof(int));
      ::sendmsg(fd, &reply, MSG_NOSIGNAL);
      continue;
    }
    std::vector<std::uint8_t> record(message.begin() + 4, message.begin() + got);
    std::int32_t result = 0;
    std::int32_t error = 0;
    simulator.Handle(kind, request, record, result, error);
    std::vector<std::uint8_t> answer(8 + record.size());
    std::memcpy(answer.data(), &result, 4);
    std::memcpy(answer.data() + 4, &error, 4);
    if (!record.empty()) {
      std::memcpy(answer.data() + 8, record.data(), record.size());
    }
    if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) {
      break;
    }
  }
  connections.Remove(fd);
  ::close(fd);
}

void Notify(const char* state) {
  const char* path = std::getenv("NOTIFY_SOCKET");
  if (path == nullptr || *path == '\0') {
    return;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
  if (address.sun_path[0] == '@') {
    address.sun_path[0] = '\0';
  }
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ::sendto(fd, state, std::strlen(state), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
           sizeof address);
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <ini>\n", argv[0]);
    return 2;
  }
  try {
    const Config config = LoadConfig(argv[1]);
    Simulator simulator(config);
    const std::string cmem_path = tavik::platform::DevicePath("/dev/cmem");
    const std::string snapshot_path = tavik::platform::DevicePath(config.node);
    std::string control_path = config.control;
    if (control_path.empty()) {
      const std::string root = tavik::platform::PlatformRoot();
      control_path = (root.empty() ? std::string("/tmp") : root) + "/snapshot-sim.control";
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    Connections cmem_connections;
    Connections snapshot_connections;
    const int cmem_listen = Listen(cmem_path, SOCK_SEQPACKET);
    int snapshot_listen = Listen(snapshot_path, SOCK_SEQPACKET);
    const int control_listen = Listen(control_path, SOCK_STREAM);
    std::printf("snapshot-sim: %s and %s (%dx%d at %d fps), control %s\n", cmem_path.c_str(),
                snapshot_path.c_str(), config.width, config.height, config.frame_rate,
                control_path.c_str());
    std::fflush(stdout);
    Notify("READY=1");

    while (!g_stop) {
      pollfd fds[3] = {{cmem_listen, POLLIN, 0}, {control_listen, POLLIN, 0},
                       {snapshot_listen, POLLIN, 0}};
      const int ready = ::poll(fds, snapshot_listen >= 0 ? 3 : 2, 200);
      if (ready <= 0) {
        continue;
      }
      for (int i = 0; i < 3; ++i) {
        if ((fds[i].revents & POLLIN) == 0 || (i == 2 && snapshot_listen < 0)) {
          continue;
        }
        const int client = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
          continue;
        }
        if (i == 1) {
          char text[256] = {};
          const ssize_t got = ::recv(client, text, sizeof text - 1, 0);
          bool remove = false;
          bool restore = false;
          const std::string answer =
              got > 0 ? simulator.Command(text, remove, restore) : std::string("ERROR\n");
          if (remove && snapshot_listen >= 0) {
            ::close(snapshot_listen);
            snapshot_listen = -1;
            ::unlink(snapshot_path.c_str());
            snapshot_connections.ShutdownAll();
          }
          if (restore && snapshot_listen < 0) {
            snapshot_listen = Listen(snapshot_path, SOCK_SEQPACKET);
          }
          ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
          ::close(client);
          continue;
        }
        const bool is_cmem = i == 0;
        Connections& connections = is_cmem ? cmem_connections : snapshot_connections;
        connections.Add(client);
        std::thread(Serve, std::ref(simulator), std::string(is_cmem ? "cmem" : "snapshot"),
                    client, std::ref(connections))
            .detach();
      }
    }
    ::unlink(cmem_path.c_str());
    ::unlink(snapshot_path.c_str());
    ::unlink(control_path.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
