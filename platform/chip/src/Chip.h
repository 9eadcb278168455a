#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Scene.h"
#include "chip/ChipInspection.h"
#include "chip/link_api.h"

namespace tavik::platform::chip {

class Chip;

// Ties a source frame to its decoded twin in the picture-quality chain: both
// are delivered or both dropped. Thread-safe.
class Pair {
 public:
  // A half arrived at a host link with a buffer reserved: `done(true)`
  // delivers it, `done(false)` releases it. Runs `done` at once (outside the
  // lock) when the other half's fate is already known.
  void Arrive(std::function<void(bool)> done);
  // A half was dropped on the way.
  void Drop();

 private:
  std::mutex mutex_;
  // Guarded by mutex_.
  int arrived_ = 0;
  bool dropped_ = false;
  std::function<void(bool)> waiting_;
};

// What travels along the chain: the capture's tick, a raw frame, or an
// encoded picture.
struct Packet {
  enum class Kind { kTick, kFrame, kBits } kind = Kind::kTick;
  uint32_t channel = 0;
  uint32_t time_stamp = 0;  // chip clock, ms
  int64_t pts_ms = 0;       // ms since the chip started, never wraps
  uint64_t sequence = 0;    // capture frame number
  std::vector<Region> regions;
  std::shared_ptr<const Image> image;  // frames; for bits the reconstructed picture, if any
  std::shared_ptr<const std::vector<uint8_t>> data;
  uint32_t coding_type = 0;
  int width = 0, height = 0;
  bool key = false;
  std::shared_ptr<Pair> pair;
};

// A link of the chain. Accept runs on the thread of the link that emits (the
// capture thread, or an encoder's thread); links guard their own state.
class Link {
 public:
  Link(Chip& chip, uint32_t id, std::vector<uint8_t> record);
  virtual ~Link() = default;
  uint32_t Id() const { return id_; }
  const std::vector<uint8_t>& Record() const { return record_; }
  bool Started() const { return started_; }
  virtual void Start() { started_ = true; }
  virtual void Stop() { started_ = false; }
  // Ends the link's threads; called once it left the chain's table.
  virtual void Shutdown() {}
  virtual void Control(uint32_t /*command*/, const std::vector<uint8_t>& /*record*/) {}
  virtual void Accept(uint32_t in_queue, Packet packet) = 0;
  virtual uint32_t Next(uint32_t queue) const;
  virtual uint32_t Prev() const { return Word(0); }
  virtual uint32_t PrevQueue() const { return Word(4); }
  // The u32 at a byte offset of the create record (0 beyond its end).
  uint32_t Word(std::size_t offset) const;

 protected:
  void Emit(uint32_t queue, Packet packet);
  Chip& chip_;
  const uint32_t id_;
  const std::vector<uint8_t> record_;
  std::atomic<bool> started_{false};
};

// A buffer of a host input link's pool.
struct HostBuffer {
  uint32_t link = 0;
  uint64_t link_generation = 0;
  bool frame = false;
  Bitstream_Buf bits{};
  std::vector<uint8_t> memory;  // encoded data
  VIDFrame_Buf picture{};
  std::shared_ptr<const Image> image;  // raw frame data, shared with the chain
  std::shared_ptr<Pair> pair;
};

// The simulated chip: one per process (Get). Thread-safe.
class Chip {
 public:
  static Chip& Get();

  // Link API.
  int32_t SystemInit();
  int32_t SystemDeInit();
  int32_t Create(uint32_t id, const void* record, uint32_t size);
  int32_t Start(uint32_t id);
  int32_t Stop(uint32_t id);
  int32_t Delete(uint32_t id);
  int32_t Control(uint32_t id, uint32_t command, const void* record, uint32_t size);
  int32_t GetFullBits(uint32_t id, Bitstream_BufList* list);
  int32_t PutEmptyBits(uint32_t id, const Bitstream_BufList* list);
  int32_t GetFullFrames(uint32_t id, VIDFrame_BufList* list);
  int32_t PutEmptyFrames(uint32_t id, const VIDFrame_BufList* list);

  // Co-processors and handshakes.
  int32_t SysLinkSetup(const char* params);
  int32_t SysLinkDestroy();
  int32_t FirmwareStart(uint16_t processor, const char* path);
  int32_t FirmwareStop(uint16_t processor);
  int32_t PutChar(int32_t core, char c);
  int32_t GetChar(int32_t core, char c, int32_t timeout_ms);
  void Priority(const std::string& text);

  // Shared memory.
  void* Heap(uint16_t region);
  void* Alloc(void* heap, uint32_t size, uint32_t align);
  uint32_t Translate(const void* address);
  void Free(void* heap, void* address, uint32_t size);
  // A copy of `size` bytes at a translated address, if they lie inside one
  // allocation.
  std::optional<std::vector<uint8_t>> ReadShared(uint32_t address, std::size_t size);

  // Used by the links.
  void Forward(uint32_t from, uint32_t queue, Packet packet);
  void CountDrop(uint32_t link, uint32_t channel);
  void CountDelivered(uint32_t link, uint32_t channel);
  const Scene& GetScene();
  uint32_t ClockStart();
  int64_t Started();  // CLOCK_MONOTONIC ns of the last System_init
  bool Unpaced() const { return unpaced_; }
  bool HasLink(uint32_t id);
  unsigned int PoolSize() const { return pool_size_; }
  uint32_t NewPhysical(std::size_t size);
  void Lend(const std::shared_ptr<HostBuffer>& buffer, uintptr_t key);
  uint64_t Generation() { return ++generation_; }
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Inspection.
  std::vector<ChipCall> Calls();
  void ClearCalls();
  std::optional<std::vector<uint8_t>> CreateRecord(uint32_t id);
  std::vector<std::string> Handshakes();
  std::vector<std::string> FirmwareLoads();
  std::vector<std::string> PriorityCalls();
  std::string SysLinkParams();
  std::size_t OutstandingAllocations();
  std::size_t OutstandingBuffers();
  std::vector<uint32_t> Links();
  OutputCount Count(uint32_t link, uint32_t channel);
  uint64_t BadReturns();
  uint32_t ChipTimeMs();
  void SetClockStart(uint32_t ms);
  void SetPoolSize(unsigned int buffers) { pool_size_ = buffers == 0 ? 1 : buffers; }
  void SetUnpaced(bool unpaced) { unpaced_ = unpaced; }

 private:
  Chip();
  std::shared_ptr<Link> Find(uint32_t id);
  void Record(ChipCall call);
  int32_t PutEmpty(uint32_t id, uintptr_t key);

  struct Core {
    std::string name;
    bool running = false;
    std::deque<char> outbox;
  };
  struct Allocation {
    uint32_t size = 0;
    uint32_t physical = 0;
  };

  std::mutex mutex_;
  std::condition_variable cores_changed_;
  // Guarded by mutex_.
  std::map<uint32_t, std::shared_ptr<Link>> links_;
  std::vector<ChipCall> calls_;
  std::map<int32_t, Core> cores_;
  std::vector<std::string> handshakes_;
  std::vector<std::string> firmware_;
  std::vector<std::string> priorities_;
  std::string syslink_params_;
  bool syslink_up_ = false;
  std::map<uintptr_t, Allocation> allocations_;  // by CPU address
  std::map<uintptr_t, std::shared_ptr<HostBuffer>> lent_;
  std::map<std::pair<uint32_t, uint32_t>, OutputCount> counts_;
  uint64_t bad_returns_ = 0;
  uint32_t clock_start_ = 0;
  std::optional<uint32_t> next_clock_start_;
  int64_t started_ns_ = 0;
  uint32_t next_physical_ = 0x90000000u;
  std::unique_ptr<Scene> scene_;
  std::set<std::string> logged_once_;

  std::atomic<unsigned int> pool_size_{8};
  std::atomic<bool> unpaced_{false};
  std::atomic<uint64_t> generation_{0};
};

}  // namespace tavik::platform::chip
