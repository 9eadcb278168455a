// The chip's C functions and the inspection interface, over the one
// simulated chip. No exception leaves a C function.

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "Chip.h"
#include "chip/ChipInspection.h"
#include "chip/link_api.h"

using tavik::platform::chip::Chip;

namespace {

template <typename F>
int32_t Guard(const char* what, F&& f) {
  try {
    return f();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "chip: %s: %s\n", what, e.what());
  } catch (...) {
    std::fprintf(stderr, "chip: %s: unknown failure\n", what);
  }
  return -1;
}

}  // namespace

extern "C" {

char* SysLink_params = nullptr;
volatile int RemoteDebug_client_stop = 0;

int32_t System_init(void) {
  return Guard("System_init", [] { return Chip::Get().SystemInit(); });
}

int32_t System_deInit(void) {
  return Guard("System_deInit", [] { return Chip::Get().SystemDeInit(); });
}

int32_t System_linkCreate(uint32_t link_id, void* create_record, uint32_t size) {
  return Guard("System_linkCreate",
               [&] { return Chip::Get().Create(link_id, create_record, size); });
}

int32_t System_linkStart(uint32_t link_id) {
  return Guard("System_linkStart", [&] { return Chip::Get().Start(link_id); });
}

int32_t System_linkStop(uint32_t link_id) {
  return Guard("System_linkStop", [&] { return Chip::Get().Stop(link_id); });
}

int32_t System_linkDelete(uint32_t link_id) {
  return Guard("System_linkDelete", [&] { return Chip::Get().Delete(link_id); });
}

int32_t System_linkControl(uint32_t link_id, uint32_t command, void* record, uint32_t size,
                           int /*wait_for_ack*/) {
  // Every control is taken before the call returns, waited for or not.
  return Guard("System_linkControl",
               [&] { return Chip::Get().Control(link_id, command, record, size); });
}

int32_t IpcBitsInLink_getFullVideoBitStreamBufs(uint32_t link_id, Bitstream_BufList* list) {
  if (list != nullptr)
    list->count = 0;
  return Guard("IpcBitsInLink_getFullVideoBitStreamBufs",
               [&] { return Chip::Get().GetFullBits(link_id, list); });
}

int32_t IpcBitsInLink_putEmptyVideoBitStreamBufs(uint32_t link_id, Bitstream_BufList* list) {
  return Guard("IpcBitsInLink_putEmptyVideoBitStreamBufs",
               [&] { return Chip::Get().PutEmptyBits(link_id, list); });
}

int32_t IpcFramesInLink_getFullVideoFrames(uint32_t link_id, VIDFrame_BufList* list) {
  if (list != nullptr)
    list->count = 0;
  return Guard("IpcFramesInLink_getFullVideoFrames",
               [&] { return Chip::Get().GetFullFrames(link_id, list); });
}

int32_t IpcFramesInLink_putEmptyVideoFrames(uint32_t link_id, VIDFrame_BufList* list) {
  return Guard("IpcFramesInLink_putEmptyVideoFrames",
               [&] { return Chip::Get().PutEmptyFrames(link_id, list); });
}

int32_t SysLink_setup(void) {
  return Guard("SysLink_setup", [] { return Chip::Get().SysLinkSetup(SysLink_params); });
}

int32_t SysLink_destroy(void) {
  return Guard("SysLink_destroy", [] { return Chip::Get().SysLinkDestroy(); });
}

uint16_t MultiProc_getId(const char* name) {
  if (name == nullptr)
    return 0xFFFF;
  const std::string n(name);
  if (n == "HOST")
    return 0;
  if (n == "VIDEO-M3")
    return 1;
  if (n == "VPSS-M3")
    return 2;
  return 0xFFFF;
}

int32_t FirmwareLoad_startup(uint16_t processor, const char* image_path) {
  return Guard("FirmwareLoad_startup",
               [&] { return Chip::Get().FirmwareStart(processor, image_path); });
}

int32_t FirmwareLoad_shutdown(uint16_t processor) {
  return Guard("FirmwareLoad_shutdown", [&] { return Chip::Get().FirmwareStop(processor); });
}

int32_t RemoteDebug_getCoreId(const char* name) {
  if (name == nullptr)
    return -1;
  const std::string n(name);
  if (n == "m3video")
    return 1;
  if (n == "m3vpss")
    return 2;
  return -1;
}

int32_t RemoteDebug_putChar(uint32_t /*area*/, int32_t core, char c) {
  return Guard("RemoteDebug_putChar", [&] { return Chip::Get().PutChar(core, c); });
}

int32_t RemoteDebug_getChar(uint32_t /*area*/, int32_t core, char c, int32_t timeout_ms) {
  return Guard("RemoteDebug_getChar", [&] { return Chip::Get().GetChar(core, c, timeout_ms); });
}

void RemoteDebug_clientRun(uint32_t /*area*/) {
  // The cores print nothing here; the client only waits to be stopped.
  while (RemoteDebug_client_stop != 1)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

int32_t SYS_PRI_dmmPriSet(const char* initiator, int32_t priority) {
  return Guard("SYS_PRI_dmmPriSet", [&] {
    Chip::Get().Priority("dmm " + std::string(initiator ? initiator : "") + " " +
                         std::to_string(priority));
    return 0;
  });
}

int32_t SYS_PRI_l3BwRegSet(const char* initiator, int32_t a, int32_t b, int32_t c, int32_t d) {
  return Guard("SYS_PRI_l3BwRegSet", [&] {
    Chip::Get().Priority("l3 " + std::string(initiator ? initiator : "") + " " +
                         std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) +
                         " " + std::to_string(d));
    return 0;
  });
}

void* SharedRegion_getHeap(uint16_t region) {
  try {
    return Chip::Get().Heap(region);
  } catch (...) {
    return nullptr;
  }
}

void* Memory_alloc(void* heap, uint32_t size, uint32_t align, void* /*error_block*/) {
  try {
    return Chip::Get().Alloc(heap, size, align);
  } catch (...) {
    return nullptr;
  }
}

uint32_t Memory_translate(void* address, int32_t /*flags*/) {
  try {
    return Chip::Get().Translate(address);
  } catch (...) {
    return 0;
  }
}

int32_t Cache_wbInv(void* /*address*/, uint32_t /*size*/, uint16_t /*type*/, int /*wait*/) {
  return 0;  // one coherent memory here
}

void Memory_free(void* heap, void* address, uint32_t size) {
  try {
    Chip::Get().Free(heap, address, size);
  } catch (...) {
  }
}

}  // extern "C"

namespace tavik::platform::chip {

std::vector<ChipCall> ChipInspection::Calls() { return Chip::Get().Calls(); }
void ChipInspection::ClearCalls() { Chip::Get().ClearCalls(); }
std::optional<std::vector<uint8_t>> ChipInspection::CreateRecord(uint32_t link) {
  return Chip::Get().CreateRecord(link);
}
std::vector<std::string> ChipInspection::Handshakes() { return Chip::Get().Handshakes(); }
std::vector<std::string> ChipInspection::FirmwareLoads() { return Chip::Get().FirmwareLoads(); }
std::vector<std::string> ChipInspection::PriorityCalls() { return Chip::Get().PriorityCalls(); }
std::string ChipInspection::SysLinkParams() { return Chip::Get().SysLinkParams(); }
std::size_t ChipInspection::OutstandingAllocations() {
  return Chip::Get().OutstandingAllocations();
}
std::size_t ChipInspection::OutstandingBuffers() { return Chip::Get().OutstandingBuffers(); }
std::vector<uint32_t> ChipInspection::Links() { return Chip::Get().Links(); }
OutputCount ChipInspection::Count(uint32_t host_link, uint32_t channel) {
  return Chip::Get().Count(host_link, channel);
}
uint64_t ChipInspection::BadReturns() { return Chip::Get().BadReturns(); }
uint32_t ChipInspection::ChipTimeMs() { return Chip::Get().ChipTimeMs(); }
void ChipInspection::SetClockStart(uint32_t ms) { Chip::Get().SetClockStart(ms); }
void ChipInspection::SetPoolSize(unsigned int buffers) { Chip::Get().SetPoolSize(buffers); }
std::vector<ObjectBox> ChipInspection::Objects(uint32_t chip_ms) {
  return Chip::Get().GetScene().Objects(chip_ms);
}
void ChipInspection::SetUnpaced(bool unpaced) { Chip::Get().SetUnpaced(unpaced); }

}  // namespace tavik::platform::chip
