#pragma once

#include <csignal>

namespace tavik::core {
class Logger;
}
namespace tavik::settings {
class TavikSettingsClient;
class LogManager;
}  // namespace tavik::settings

namespace tavik::trelund {

class TessvarImagingSettings;
class FocusProvider;
class FocusDBusServer;
class ZoomProvider;
class ZoomDBusServer;

// Set by the SIGTERM handler, read by TrelundApp::Run.
extern volatile std::sig_atomic_t stopRequested;
void onTerminateSignal(int signal_number);

// The imaging settings service: builds the settings model, the lens
// providers and their bus servers over one peripheral transport, sends every
// setting once, and applies settings changes in Run until SIGTERM.
class TrelundApp {
 public:
  // Throws when a component cannot be built (a missing defaults file above all).
  TrelundApp();
  virtual ~TrelundApp();
  TrelundApp(const TrelundApp&) = delete;
  TrelundApp& operator=(const TrelundApp&) = delete;

  // 0 after SIGTERM; 1 when the object is incomplete.
  int Run();

 private:
  TessvarImagingSettings* settings_ = nullptr;
  FocusProvider* focus_provider_ = nullptr;
  FocusDBusServer* focus_server_ = nullptr;
  ZoomProvider* zoom_provider_ = nullptr;
  ZoomDBusServer* zoom_server_ = nullptr;
  tavik::core::Logger* logger_ = nullptr;
  tavik::settings::TavikSettingsClient* client_ = nullptr;
  tavik::settings::LogManager* log_manager_ = nullptr;
  void* log_cookie_ = nullptr;
  void* transport_ = nullptr;
};

}  // namespace tavik::trelund
