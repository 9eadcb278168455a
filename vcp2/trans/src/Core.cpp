#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "HandleSweep.h"
#include "vcp2/trans/vcp2trans.h"
#include "vcp2/trans/vcp2trans_common.h"
#include "vcp2/trans/vcp2trans_router_0000.h"
#include "vcp2/transport/vcp2_transport.h"

namespace vcp2trans {
namespace {

struct Sweepers {
  std::mutex mutex;
  std::vector<Sweeper> all;  // Guarded by mutex.
};

// Built on first use: class modules register from their own static
// initialisers, in no fixed order with this file's.
Sweepers& TheSweepers() {
  static Sweepers sweepers;
  return sweepers;
}

}  // namespace

bool RegisterSweeper(Sweeper sweeper) {
  Sweepers& sweepers = TheSweepers();
  std::lock_guard<std::mutex> lock(sweepers.mutex);
  sweepers.all.push_back(sweeper);
  return true;
}

void SweepHandle(void* handle) {
  Sweepers& sweepers = TheSweepers();
  std::lock_guard<std::mutex> lock(sweepers.mutex);
  for (Sweeper sweeper : sweepers.all) {
    sweeper(handle);
  }
}

}  // namespace vcp2trans

extern "C" int vcp2trans_init(const char* url, void* log_cookie, void** handle_out) {
  return vcp2_transport_init(url, log_cookie, handle_out);
}

extern "C" int vcp2trans_deinit(void* handle) {
  // The poll thread is gone after this, so no dispatcher runs during the sweep.
  const int result = vcp2_transport_deinit(handle);
  if (handle != nullptr && result == 0) {
    try {
      vcp2trans::SweepHandle(handle);
    } catch (...) {
      return -1;
    }
  }
  return result;
}

extern "C" void vcp2trans_log_message(void* handle, vcp2_log_priority priority, const char* format,
                                      ...) {
  if (handle == nullptr) {
    return;
  }
  va_list arguments;
  va_start(arguments, format);
  vcp2_logv(vcp2_transport_get_log_cookie(handle), priority, format, arguments);
  va_end(arguments);
}

namespace {

// A zero-filled copy with one more, all-zero entry; NULL for none or when
// the allocation fails.
template <typename T>
T* Terminated(const std::vector<T>& items) {
  if (items.empty()) {
    return nullptr;
  }
  auto* array = static_cast<T*>(std::calloc(items.size() + 1, sizeof(T)));
  if (array == nullptr) {
    return nullptr;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    array[i] = items[i];
  }
  return array;
}

bool PeripheralInfo(void* handle, vcp2_address address, vcp2_peripheral_id* id,
                    vcp2_device_count* device_count) {
  vcp2_version api, implementation, protocol;
  vcp2_capabilities_mask mask;
  vcp2_queue_depth depth;
  vcp2_location location;
  return vcp2trans_common_get_peripheral_info(handle, address, nullptr, id, &api, &implementation,
                                              &protocol, &mask, &depth, device_count,
                                              &location) == 0;
}

}  // namespace

extern "C" vcp2_address* vcp2trans_find_peripheral(void* handle, vcp2_peripheral_id class_id) {
  try {
    std::uint16_t count = 0;
    if (vcp2trans_router_0000_get_count(handle, VCP2_ROUTER_PERIPHERAL_ADDRESS, nullptr, &count) !=
        0) {
      return nullptr;
    }
    std::vector<vcp2_address> matches;
    for (std::uint16_t index = 0; index < count; ++index) {
      vcp2_address address = 0, through = 0;
      if (vcp2trans_router_0000_get_route(handle, VCP2_ROUTER_PERIPHERAL_ADDRESS, nullptr, index,
                                          &address, &through) != 0) {
        continue;
      }
      vcp2_peripheral_id id = 0;
      vcp2_device_count devices = 0;
      if (PeripheralInfo(handle, address, &id, &devices) && id == class_id) {
        matches.push_back(address);
      }
    }
    return Terminated(matches);
  } catch (...) {
    return nullptr;
  }
}

extern "C" vcp2_device_address* vcp2trans_find_device(void* handle, vcp2_peripheral_id class_id,
                                                      vcp2_peripheral_device_id device_id) {
  vcp2_address* addresses = vcp2trans_find_peripheral(handle, class_id);
  if (addresses == nullptr) {
    return nullptr;
  }
  vcp2_device_address* result = nullptr;
  try {
    std::vector<vcp2_device_address> matches;
    for (const vcp2_address* address = addresses; *address != 0; ++address) {
      vcp2_peripheral_id id = 0;
      vcp2_device_count devices = 0;
      if (!PeripheralInfo(handle, *address, &id, &devices)) {
        continue;
      }
      for (unsigned index = 0; index < devices; ++index) {
        vcp2_peripheral_device_id found = 0;
        if (vcp2trans_common_get_peripheral_device_id(
                handle, *address, nullptr, static_cast<std::uint8_t>(index), &found) == 0 &&
            found == device_id) {
          vcp2_device_address match{};
          match.address = *address;
          match.index = static_cast<std::uint8_t>(index);
          matches.push_back(match);
        }
      }
    }
    result = Terminated(matches);
  } catch (...) {
    result = nullptr;
  }
  std::free(addresses);
  return result;
}
