#include "Chip.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Links.h"

namespace tavik::platform::chip {
namespace {

int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

const char* CoreName(int32_t core) {
  switch (core) {
    case 1: return "m3video";
    case 2: return "m3vpss";
    default: return "unknown";
  }
}

// What a core answers to the host's characters.
char Answer(char c) {
  switch (c) {
    case 'T': return 't';
    case 'P': return 'p';
    case 'x': return 'e';
    default: return 0;
  }
}

int kHeap;  // the one shared-region heap's handle

}  // namespace

void Pair::Arrive(std::function<void(bool)> done) {
  std::function<void(bool)> other;
  bool deliver = false;
  {
    std::lock_guard lock(mutex_);
    if (dropped_) {
      deliver = false;
    } else if (++arrived_ == 2) {
      other = std::move(waiting_);
      deliver = true;
    } else {
      waiting_ = std::move(done);
      return;
    }
  }
  if (other)
    other(deliver);
  done(deliver);
}

void Pair::Drop() {
  std::function<void(bool)> waiting;
  {
    std::lock_guard lock(mutex_);
    if (dropped_ || arrived_ == 2)
      return;
    dropped_ = true;
    waiting = std::move(waiting_);
  }
  if (waiting)
    waiting(false);
}

Chip& Chip::Get() {
  // Never destroyed: links' threads may still run while the process exits.
  static Chip* chip = new Chip;
  return *chip;
}

Chip::Chip() {
  cores_[1].name = "m3video";
  cores_[2].name = "m3vpss";
  started_ns_ = MonotonicNs();
}

void Chip::Log(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fprintf(stderr, "chip: %s\n", line);
}

void Chip::Record(ChipCall call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

const Scene& Chip::GetScene() {
  std::lock_guard lock(mutex_);
  if (!scene_) {
    SensorDescription sensor;
    try {
      sensor = SensorDescription::FromEnvironment();
    } catch (const std::exception& e) {
      Log("sensor description: %s; using the built-in one", e.what());
    }
    scene_ = std::make_unique<Scene>(sensor);
  }
  return *scene_;
}

uint32_t Chip::ClockStart() {
  std::lock_guard lock(mutex_);
  return clock_start_;
}

int64_t Chip::Started() {
  std::lock_guard lock(mutex_);
  return started_ns_;
}

uint32_t Chip::ChipTimeMs() {
  std::lock_guard lock(mutex_);
  return clock_start_ + static_cast<uint32_t>((MonotonicNs() - started_ns_) / 1000000);
}

void Chip::SetClockStart(uint32_t ms) {
  std::lock_guard lock(mutex_);
  next_clock_start_ = ms;  // taken by the next System_init
}

int32_t Chip::SystemInit() {
  GetScene();
  std::lock_guard lock(mutex_);
  calls_.push_back({ChipCall::Kind::kSystemInit, 0, 0, {}});
  // The chip's clock runs on across chain rebuilds; only a start value set
  // for it restarts it.
  if (next_clock_start_) {
    clock_start_ = *next_clock_start_;
    started_ns_ = MonotonicNs();
    next_clock_start_.reset();
  }
  return 0;
}

int32_t Chip::SystemDeInit() {
  Record({ChipCall::Kind::kSystemDeInit, 0, 0, {}});
  return 0;
}

std::shared_ptr<Link> Chip::Find(uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = links_.find(id);
  return it == links_.end() ? nullptr : it->second;
}

bool Chip::HasLink(uint32_t id) { return Find(id) != nullptr; }

int32_t Chip::Create(uint32_t id, const void* record, uint32_t size) {
  std::vector<uint8_t> bytes;
  if (record != nullptr && size > 0)
    bytes.assign(static_cast<const uint8_t*>(record), static_cast<const uint8_t*>(record) + size);
  Record({ChipCall::Kind::kCreate, id, 0, bytes});
  auto link = MakeLink(*this, id, bytes);
  if (!link) {
    Log("create: no link 0x%08x on this chip", id);
    return -1;
  }
  std::shared_ptr<Link> old;
  {
    std::lock_guard lock(mutex_);
    auto& slot = links_[id];
    old = std::move(slot);
    slot = link;
  }
  if (old) {
    Log("create: link 0x%08x existed; the old one is deleted", id);
    old->Stop();
    old->Shutdown();
  }
  return 0;
}

int32_t Chip::Start(uint32_t id) {
  Record({ChipCall::Kind::kStart, id, 0, {}});
  auto link = Find(id);
  if (!link)
    return -1;
  link->Start();
  return 0;
}

int32_t Chip::Stop(uint32_t id) {
  Record({ChipCall::Kind::kStop, id, 0, {}});
  auto link = Find(id);
  if (!link)
    return -1;
  link->Stop();
  return 0;
}

int32_t Chip::Delete(uint32_t id) {
  Record({ChipCall::Kind::kDelete, id, 0, {}});
  std::shared_ptr<Link> link;
  {
    std::lock_guard lock(mutex_);
    auto it = links_.find(id);
    if (it == links_.end())
      return -1;
    link = std::move(it->second);
    links_.erase(it);
  }
  link->Stop();
  link->Shutdown();
  return 0;
}

int32_t Chip::Control(uint32_t id, uint32_t command, const void* record, uint32_t size) {
  std::vector<uint8_t> bytes;
  if (record != nullptr && size > 0)
    bytes.assign(static_cast<const uint8_t*>(record), static_cast<const uint8_t*>(record) + size);
  Record({ChipCall::Kind::kControl, id, command, bytes});
  if (id == kVpssSystemLink || id == kVideoSystemLink)
    return 0;
  auto link = Find(id);
  if (!link)
    return -1;
  link->Control(command, bytes);
  return 0;
}

void Chip::Forward(uint32_t from, uint32_t queue, Packet packet) {
  std::shared_ptr<Link> to;
  {
    std::lock_guard lock(mutex_);
    auto source = links_.find(from);
    if (source == links_.end())
      return;
    const uint32_t next = source->second->Next(queue);
    auto it = links_.find(next);
    if (it != links_.end())
      to = it->second;
    // A chain whose records disagree carries nothing across the gap.
    if (to && (to->Prev() != from || to->PrevQueue() != queue)) {
      char key[64];
      std::snprintf(key, sizeof key, "%08x/%u>%08x", from, queue, next);
      if (logged_once_.insert(key).second)
        Log("link 0x%08x queue %u: next link 0x%08x takes from 0x%08x queue %u", from, queue,
            next, to->Prev(), to->PrevQueue());
      to.reset();
    }
  }
  if (!to || !to->Started()) {
    // Only the halves of a pair are dropped here, not the encoded copy that
    // goes out beside them.
    if (packet.pair && (packet.kind == Packet::Kind::kFrame || !to || to->Id() == kDecoderLink))
      packet.pair->Drop();
    return;
  }
  to->Accept(queue, std::move(packet));
}

void Chip::CountDrop(uint32_t link, uint32_t channel) {
  std::lock_guard lock(mutex_);
  ++counts_[{link, channel}].dropped;
}

void Chip::CountDelivered(uint32_t link, uint32_t channel) {
  std::lock_guard lock(mutex_);
  ++counts_[{link, channel}].delivered;
}

uint32_t Chip::NewPhysical(std::size_t size) {
  std::lock_guard lock(mutex_);
  const uint32_t address = next_physical_;
  next_physical_ += static_cast<uint32_t>((size + 4095) & ~std::size_t{4095});
  if (next_physical_ < 0x90000000u)
    next_physical_ = 0x90000000u;
  return address;
}

void Chip::Lend(const std::shared_ptr<HostBuffer>& buffer, uintptr_t key) {
  std::lock_guard lock(mutex_);
  if (!lent_.emplace(key, buffer).second)
    Log("buffer %p lent twice", reinterpret_cast<void*>(key));
}

int32_t Chip::GetFullBits(uint32_t id, Bitstream_BufList* list) {
  if (list == nullptr)
    return -1;
  list->count = 0;
  auto link = Find(id);
  return link && TakeFull(*link, list) ? 0 : -1;
}

int32_t Chip::GetFullFrames(uint32_t id, VIDFrame_BufList* list) {
  if (list == nullptr)
    return -1;
  list->count = 0;
  auto link = Find(id);
  return link && TakeFull(*link, list) ? 0 : -1;
}

int32_t Chip::PutEmpty(uint32_t id, uintptr_t key) {
  std::shared_ptr<HostBuffer> buffer;
  std::shared_ptr<Link> link;
  {
    std::lock_guard lock(mutex_);
    auto it = lent_.find(key);
    if (it == lent_.end()) {
      ++bad_returns_;
      Log("link 0x%08x: buffer %p given back but not lent (twice?); ignored", id,
          reinterpret_cast<void*>(key));
      return -1;
    }
    buffer = std::move(it->second);
    lent_.erase(it);
    auto l = links_.find(buffer->link);
    if (l != links_.end())
      link = l->second;
  }
  if (buffer->link != id)
    Log("link 0x%08x: buffer %p belongs to link 0x%08x", id, reinterpret_cast<void*>(key),
        buffer->link);
  if (!link || !GiveBack(*link, buffer)) {
    std::lock_guard lock(mutex_);
    ++bad_returns_;
    Log("link 0x%08x: buffer %p given back after its link was deleted; ignored", buffer->link,
        reinterpret_cast<void*>(key));
    return -1;
  }
  return 0;
}

int32_t Chip::PutEmptyBits(uint32_t id, const Bitstream_BufList* list) {
  if (list == nullptr)
    return -1;
  int32_t result = 0;
  for (uint32_t i = 0; i < std::min<uint32_t>(list->count, CHIP_MAX_LIST); ++i) {
    if (list->buffers[i] == nullptr || PutEmpty(id, reinterpret_cast<uintptr_t>(list->buffers[i])) != 0)
      result = -1;
  }
  return result;
}

int32_t Chip::PutEmptyFrames(uint32_t id, const VIDFrame_BufList* list) {
  if (list == nullptr)
    return -1;
  int32_t result = 0;
  for (uint32_t i = 0; i < std::min<uint32_t>(list->count, CHIP_MAX_LIST); ++i) {
    if (PutEmpty(id, reinterpret_cast<uintptr_t>(list->frames[i].cpu_address)) != 0)
      result = -1;
  }
  return result;
}

int32_t Chip::SysLinkSetup(const char* params) {
  std::lock_guard lock(mutex_);
  syslink_params_ = params != nullptr ? params : "";
  syslink_up_ = true;
  return 0;
}

int32_t Chip::SysLinkDestroy() {
  std::lock_guard lock(mutex_);
  syslink_up_ = false;
  return 0;
}

int32_t Chip::FirmwareStart(uint16_t processor, const char* path) {
  std::lock_guard lock(mutex_);
  auto it = cores_.find(processor);
  if (it == cores_.end())
    return -1;
  firmware_.push_back((processor == 1 ? std::string("VIDEO-M3=") : std::string("VPSS-M3=")) +
                      (path != nullptr ? path : ""));
  it->second.running = true;
  it->second.outbox.push_back('s');
  cores_changed_.notify_all();
  return 0;
}

int32_t Chip::FirmwareStop(uint16_t processor) {
  std::lock_guard lock(mutex_);
  auto it = cores_.find(processor);
  if (it == cores_.end())
    return -1;
  it->second.running = false;
  it->second.outbox.clear();
  cores_changed_.notify_all();
  return 0;
}

int32_t Chip::PutChar(int32_t core, char c) {
  std::lock_guard lock(mutex_);
  auto it = cores_.find(core);
  if (it == cores_.end())
    return -1;
  handshakes_.push_back(std::string(CoreName(core)) + ">" + c);
  if (!it->second.running)
    return -1;
  if (const char answer = Answer(c)) {
    it->second.outbox.push_back(answer);
    cores_changed_.notify_all();
  }
  return 0;
}

int32_t Chip::GetChar(int32_t core, char c, int32_t timeout_ms) {
  std::unique_lock lock(mutex_);
  auto it = cores_.find(core);
  if (it == cores_.end())
    return -1;
  Core& k = it->second;
  // Waiting "forever" on a core that never answers would hang the host: the
  // wait is given up after a while and logged.
  const auto wait = std::chrono::milliseconds(timeout_ms < 0 ? 10000 : timeout_ms);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    while (!k.outbox.empty()) {
      const char got = k.outbox.front();
      k.outbox.pop_front();
      handshakes_.push_back(std::string(k.name) + "<" + got);
      if (got == c)
        return 0;
    }
    if (cores_changed_.wait_until(lock, deadline) == std::cv_status::timeout && k.outbox.empty()) {
      lock.unlock();
      Log("core %s: no '%c' within %d ms", CoreName(core), c, static_cast<int>(wait.count()));
      return -1;
    }
  }
}

void Chip::Priority(const std::string& text) {
  std::lock_guard lock(mutex_);
  priorities_.push_back(text);
}

void* Chip::Heap(uint16_t region) {
  std::lock_guard lock(mutex_);
  return region == 1 && syslink_up_ ? &kHeap : nullptr;
}

void* Chip::Alloc(void* heap, uint32_t size, uint32_t align) {
  if (heap != &kHeap || size == 0)
    return nullptr;
  const std::size_t alignment = std::max<std::size_t>(align, 32);
  if ((alignment & (alignment - 1)) != 0)
    return nullptr;
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  void* memory = std::aligned_alloc(alignment, rounded);
  if (memory == nullptr)
    return nullptr;
  std::memset(memory, 0, rounded);
  const uint32_t physical = NewPhysical(rounded);
  std::lock_guard lock(mutex_);
  allocations_[reinterpret_cast<uintptr_t>(memory)] = {size, physical};
  return memory;
}

uint32_t Chip::Translate(const void* address) {
  const auto a = reinterpret_cast<uintptr_t>(address);
  std::lock_guard lock(mutex_);
  auto it = allocations_.upper_bound(a);
  if (it == allocations_.begin())
    return 0;
  --it;
  if (a >= it->first + it->second.size)
    return 0;
  return it->second.physical + static_cast<uint32_t>(a - it->first);
}

std::optional<std::vector<uint8_t>> Chip::ReadShared(uint32_t address, std::size_t size) {
  std::lock_guard lock(mutex_);
  for (const auto& [cpu, a] : allocations_) {
    if (address >= a.physical && address - a.physical <= a.size &&
        size <= a.size - (address - a.physical)) {
      const auto* p = reinterpret_cast<const uint8_t*>(cpu) + (address - a.physical);
      return std::vector<uint8_t>(p, p + size);
    }
  }
  return std::nullopt;
}

void Chip::Free(void* heap, void* address, uint32_t size) {
  if (address == nullptr)
    return;
  {
    std::lock_guard lock(mutex_);
    auto it = allocations_.find(reinterpret_cast<uintptr_t>(address));
    if (heap != &kHeap || it == allocations_.end()) {
      Log("Memory_free: %p is no allocation of this heap; ignored", address);
      return;
    }
    if (it->second.size != size)
      Log("Memory_free: %p has %u bytes, freed as %u", address, it->second.size, size);
    allocations_.erase(it);
  }
  std::free(address);
}

std::vector<ChipCall> Chip::Calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

void Chip::ClearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
  handshakes_.clear();
  firmware_.clear();
  priorities_.clear();
}

std::optional<std::vector<uint8_t>> Chip::CreateRecord(uint32_t id) {
  auto link = Find(id);
  if (!link)
    return std::nullopt;
  return link->Record();
}

std::vector<std::string> Chip::Handshakes() {
  std::lock_guard lock(mutex_);
  return handshakes_;
}

std::vector<std::string> Chip::FirmwareLoads() {
  std::lock_guard lock(mutex_);
  return firmware_;
}

std::vector<std::string> Chip::PriorityCalls() {
  std::lock_guard lock(mutex_);
  return priorities_;
}

std::string Chip::SysLinkParams() {
  std::lock_guard lock(mutex_);
  return syslink_params_;
}

std::size_t Chip::OutstandingAllocations() {
  std::lock_guard lock(mutex_);
  return allocations_.size();
}

std::size_t Chip::OutstandingBuffers() {
  std::lock_guard lock(mutex_);
  return lent_.size();
}

std::vector<uint32_t> Chip::Links() {
  std::lock_guard lock(mutex_);
  std::vector<uint32_t> ids;
  for (const auto& [id, link] : links_)
    ids.push_back(id);
  return ids;
}

OutputCount Chip::Count(uint32_t link, uint32_t channel) {
  std::lock_guard lock(mutex_);
  auto it = counts_.find({link, channel});
  return it == counts_.end() ? OutputCount{} : it->second;
}

uint64_t Chip::BadReturns() {
  std::lock_guard lock(mutex_);
  return bad_returns_;
}

}  // namespace tavik::platform::chip
