// Sends arbitrary datagrams to the rotation receiver, as anyone on the network
// can: each input is one datagram, handed over as exactly its bytes. The
// security provider grants forwarding; the head and the zoom are stand-ins
// that check every command they get is in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tavik/core/IniFile.h"
#include "tavik/interfaces/IAxisProvider.h"
#include "tavik/interfaces/ISecurityProvider.h"
#include "tavik/interfaces/IZoomProvider.h"
#include "tavik/vorlan/UDPForwarderService.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/LensImp.h"
#include "tavik/vorlan/imp/PositioningImp.h"
#include "tavik/vorlan/imp/ProviderImp.h"

namespace {

using namespace tavik;

class Security : public interfaces::ISecurityProvider {
 public:
  std::vector<std::string> GetAllowedPermissions(const std::string&) override {
    return {vorlan::UDPForwarderReceiver::kPermission};
  }
};

class Axis : public interfaces::IAxisProvider {
 public:
  void SetPosition(int, int) override {}
  void SetPositionAtSpeed(int, double, int) override {}
  int GetPosition() const override { return 0; }
  void SetRelativeVelocity(double velocity, int) override {
    if (!(velocity >= -1.0 && velocity <= 1.0))
      std::abort();
  }
  double GetRelativeVelocity() const override { return 0.0; }
  int GetMinPosition() const override { return 0; }
  int GetMaxPosition() const override { return 359999; }
  void Cancel() override {}
};

class Zoom : public interfaces::IZoomProvider {
 public:
  void ZoomRelative(int direction, int) override {
    if (direction < -1 || direction > 1)
      std::abort();
  }
};

struct Receiver {
  vorlan::VorlanEnv env{core::IniFile(), nullptr};
  std::unique_ptr<vorlan::UDPForwarderReceiver> receiver;
  Receiver() {
    using vorlan::TypeInfo;
    env.AddImp(TypeInfo::Of<vorlan::imp::ProviderImp<interfaces::ISecurityProvider>>(),
               new vorlan::imp::ProviderImp<interfaces::ISecurityProvider>(new Security));
    env.AddImp(TypeInfo::Of<vorlan::imp::PositioningImp>(),
               new vorlan::imp::PositioningImp(new Axis, new Axis, &env));
    env.AddImp(TypeInfo::Of<vorlan::imp::LensImp>(),
               new vorlan::imp::LensImp(nullptr, nullptr, new Zoom));
    receiver = std::make_unique<vorlan::UDPForwarderReceiver>(&env);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Receiver* r = new Receiver;
  if (size > 4096)
    return 0;  // the server's receive buffer
  // Exactly the datagram's bytes, so that reading past them is caught.
  std::unique_ptr<unsigned char[]> copy(new unsigned char[size ? size : 1]);
  for (size_t i = 0; i < size; ++i)
    copy[i] = data[i];
  tavik::osa::UdpSocket::Info sender{};
  r->receiver->AcceptBuffer(copy.get(), static_cast<int>(size), sender);
  return 0;
}
