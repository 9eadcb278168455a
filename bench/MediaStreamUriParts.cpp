// The calls one ONVIF GetStreamUri makes below the web service, each measured
// alone: the RTSP server's presentation name and its session time-out over
// rtsp_server_config (each on an initiator opened and closed for the call, as
// the media helper does), the RTSP port from the networking provider over the
// bus, and one read of the media settings group. Prints one line per part:
//   <part> <calls per GetStreamUri> <median ms> <mean ms>
// The media tests' camera (or run-camera) must be up: run inside its
// scripts/isolate namespace, with DBUS_SYSTEM_BUS_ADDRESS pointing at its bus.
//   media-stream-uri-parts RUNS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tavik/core/IniFile.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "vmark/core/Logging.h"
#include "vmark/interfaces/rtsp_server_config_initiator.h"

namespace {

constexpr const char* kTarget = "rtsp_server_config";

// Milliseconds of each of `runs` calls of `part`; false when one failed.
bool Measure(int runs, const std::function<bool()>& part, std::vector<double>& ms) {
  for (int i = 0; i < runs; ++i) {
    const auto began = std::chrono::steady_clock::now();
    if (!part())
      return false;
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
                     .count());
  }
  return true;
}

void Print(const char* name, int per_request, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double v : ms)
    sum += v;
  std::printf("%s %d %.3f %.3f\n", name, per_request, ms[ms.size() / 2], sum / ms.size());
}

// One call on an initiator of its own, as the media helper makes it.
template <class Call>
bool OnOwnInitiator(Call&& call) {
  void* cookie = nullptr;
  if (vmark_api_rtsp_server_config_initiator_init(nullptr, &cookie, 0, nullptr) != 0)
    return false;
  const bool ok = call(cookie);
  vmark_api_rtsp_server_config_initiator_deinit(cookie);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s RUNS\n", argv[0]);
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  // The web service holds an IPC logging cookie for its whole life (its
  // environment makes one), so its IPC core stays up between calls: so does
  // this program's, or every call here would also start and end the core.
  void* logging = nullptr;
  if (vmark_core_logging_init("media-stream-uri-parts", &logging) != 0) {
    std::fprintf(stderr, "no IPC logging cookie\n");
    return 1;
  }
  struct Release {
    void* cookie;
    ~Release() { vmark_core_logging_deinit(cookie); }
  } release{logging};
  try {
    std::vector<double> ms;
    if (!Measure(
            runs,
            [] {
              return OnOwnInitiator([](void* cookie) {
                char* name = nullptr;
                const bool ok = vmark_api_rtsp_server_config_get_uri_presentation_name_send(
                                    cookie, kTarget, "record_video", 0, 0, 0, &name) == 0 &&
                                name != nullptr;
                std::free(name);
                return ok;
              });
            },
            ms)) {
      std::fprintf(stderr, "get_uri_presentation_name failed\n");
      return 1;
    }
    Print("rtsp_server_config.get_uri_presentation_name", 1, ms);

    ms.clear();
    if (!Measure(
            runs,
            [] {
              return OnOwnInitiator([](void* cookie) {
                unsigned port = 0;
                unsigned tunnel = 0;
                unsigned timeout = 0;
                return vmark_api_rtsp_server_config_get_server_config_send(cookie, kTarget, &port,
                                                                           &tunnel, &timeout) == 0;
              });
            },
            ms)) {
      std::fprintf(stderr, "get_server_config failed\n");
      return 1;
    }
    Print("rtsp_server_config.get_server_config", 1, ms);

    // The same two calls on one initiator kept open: what opening and
    // closing costs.
    void* open = nullptr;
    if (vmark_api_rtsp_server_config_initiator_init(nullptr, &open, 0, nullptr) != 0) {
      std::fprintf(stderr, "no rtsp_server_config initiator\n");
      return 1;
    }
    ms.clear();
    Measure(
        runs,
        [&] {
          char* name = nullptr;
          const bool ok = vmark_api_rtsp_server_config_get_uri_presentation_name_send(
                              open, kTarget, "record_video", 0, 0, 0, &name) == 0;
          std::free(name);
          return ok;
        },
        ms);
    Print("(on-an-open-initiator).get_uri_presentation_name", 0, ms);
    ms.clear();
    Measure(
        runs,
        [&] {
          unsigned port = 0;
          unsigned tunnel = 0;
          unsigned timeout = 0;
          return vmark_api_rtsp_server_config_get_server_config_send(open, kTarget, &port, &tunnel,
                                                                     &timeout) == 0;
        },
        ms);
    Print("(on-an-open-initiator).get_server_config", 0, ms);
    ms.clear();
    Measure(
        runs,
        [] {
          void* cookie = nullptr;
          if (vmark_api_rtsp_server_config_initiator_init(nullptr, &cookie, 0, nullptr) != 0)
            return false;
          vmark_api_rtsp_server_config_initiator_deinit(cookie);
          return true;
        },
        ms);
    Print("(initiator-opened-and-closed)", 0, ms);
    vmark_api_rtsp_server_config_initiator_deinit(open);

    tavik::msgbus::MsgBus bus;
    bus.StartServer();
    std::unique_ptr<tavik::interfaces::INetworkingV2Provider> networking(
        tavik::interfaces::INetworkingV2Provider::CreateClient(&bus));
    ms.clear();
    if (networking == nullptr ||
        !Measure(
            runs,
            [&] {
              return networking->Get("{\"settings\":[\"[RTSP]Port\"]}").find("[RTSP]Port") !=
                     std::string::npos;
            },
            ms)) {
      std::fprintf(stderr, "the networking provider did not answer [RTSP]Port\n");
      return 1;
    }
    Print("networking.Get[RTSP]Port", 1, ms);

    // The helper reads the group once, the profile store three times (the
    // profile, its video and its audio encoder configuration).
    tavik::settings::TavikSettingsClient settings(
        tavik::settings::TavikSettingsClient::kMultiThreaded);
    ms.clear();
    Measure(
        runs,
        [&] {
          tavik::core::IniFile ini;
          settings.GetSettings(std::string("ONVIF/Media/*"), ini);
          return true;
        },
        ms);
    Print("settings.GetSettings(ONVIF/Media/*)", 4, ms);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
