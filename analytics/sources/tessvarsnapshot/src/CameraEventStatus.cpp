#include "CameraEventStatus.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vcp2/trans/vcp2trans.h"
#include "vcp2/trans/vcp2trans_imgctrl_0006.h"

namespace tessvarsnapshot {
namespace {

// The local router's application endpoint (ipc:// names a Unix stream
// socket).
constexpr const char* kRouterSocket = "/tmp/sockets/vcp2_app.ipc";

// Whether a router listens on the local endpoint. The transport connects
// lazily and waits for answers without a time limit, so without this check a
// missing router would hold the frame sender in peripheral discovery for good.
bool RouterListening() {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, kRouterSocket, sizeof address.sun_path - 1);
  const bool listening =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return listening;
}

}  // namespace

CameraEventStatus::CameraEventStatus() {
  try {
    if (RouterListening()) {
      vcp2trans_init(nullptr, nullptr, &vcp2Cookie);
    }
    if (vcp2Cookie != nullptr) {
      imgctrl0006Addresses = vcp2trans_find_peripheral(vcp2Cookie, VCP2_IMGCTRL_0006_PERIPHERAL_ID);
    }
    Start();
  } catch (...) {
  }
}

CameraEventStatus::~CameraEventStatus() {
  try {
    // Unregister first, then close the connection (its poll thread ends
    // there): only then can no callback reach this object any more.
    Stop();
    if (vcp2Cookie != nullptr) {
      vcp2trans_deinit(vcp2Cookie);
      vcp2Cookie = nullptr;
    }
    std::free(imgctrl0006Addresses);
    imgctrl0006Addresses = nullptr;
  } catch (...) {
  }
}

void CameraEventStatus::Start() {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  if (m_subscribed || imgctrl0006Addresses == nullptr) {
    return;
  }
  for (vcp2_address* address = imgctrl0006Addresses; *address != 0; ++address) {
    std::printf("Found VCP2_IMGCTRL_0006_PERIPHERAL_ID at address 0x%04X\n", *address);
    if (vcp2trans_imgctrl_0006_day_night_movement_change_register_callback(
            vcp2Cookie, *address, &imgctrl_0006_day_night_movement_change_callback, this) != 0) {
      std::printf(
          "ERROR: imgctrl_0006_day_night_movement_change_register_callback address 0x%04X "
          "failed\n",
          *address);
      break;
    }
    if (vcp2trans_imgctrl_0006_focus_movement_change_register_callback(
            vcp2Cookie, *address, &imgctrl_0006_focus_movement_change_callback, this) != 0) {
      std::printf(
          "ERROR: imgctrl_0006_focus_movement_change_register_callback address 0x%04X failed\n",
          *address);
      break;
    }
  }
  m_subscribed = true;
}

void CameraEventStatus::Stop() {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  if (!m_subscribed || imgctrl0006Addresses == nullptr) {
    return;
  }
  for (vcp2_address* address = imgctrl0006Addresses; *address != 0; ++address) {
    vcp2trans_imgctrl_0006_day_night_movement_change_unregister_callback(
        vcp2Cookie, *address, &imgctrl_0006_day_night_movement_change_callback);
    vcp2trans_imgctrl_0006_focus_movement_change_unregister_callback(
        vcp2Cookie, *address, &imgctrl_0006_focus_movement_change_callback);
  }
  m_subscribed = false;
}

void CameraEventStatus::imgctrl_0006_day_night_movement_change_callback(void*, vcp2_address,
                                                                        uint8_t, uint8_t movement,
                                                                        void* context) {
  static_cast<CameraEventStatus*>(context)->SetCameraEvent(
      movement != 0 ? analytics::DAY_NIGHT_CHANGE_START : analytics::DAY_NIGHT_CHANGE_STOP);
}

void CameraEventStatus::imgctrl_0006_focus_movement_change_callback(void*, vcp2_address, uint8_t,
                                                                    uint8_t movement,
                                                                    void* context) {
  static_cast<CameraEventStatus*>(context)->SetCameraEvent(
      movement != 0 ? analytics::AUTOFOCUS_CHANGE_START : analytics::AUTOFOCUS_CHANGE_STOP);
}

}  // namespace tessvarsnapshot
