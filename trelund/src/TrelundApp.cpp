#include "tavik/trelund/TrelundApp.h"

#include <cstring>
#include <exception>

#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/LogManager.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/trelund/FocusProvider.h"
#include "tavik/trelund/LensDBusServers.h"
#include "tavik/trelund/TessvarImagingSettings.h"
#include "tavik/trelund/ZoomProvider.h"
#include "vcp2/message/vcp2_log.h"
#include "vcp2/trans/vcp2trans.h"

namespace tavik::trelund {

volatile std::sig_atomic_t stopRequested = 0;

void onTerminateSignal(int) {
  stopRequested = 1;
}

namespace {

// Destroys one owned component and clears its field.
template <typename T>
void Destroy(T*& field) {
  T* doomed = field;
  field = nullptr;
  delete doomed;
}

}  // namespace

TrelundApp::TrelundApp() : logger_(tavik::core::Logger::GetLogger("TrelundApp")) {
  (void)vcp2_logging_init("TRELUND2", &log_cookie_);
  (void)vcp2trans_init(nullptr, log_cookie_, &transport_);
  try {
    client_ = new tavik::settings::TavikSettingsClient(
        tavik::settings::TavikSettingsClient::kMultiThreaded);
    log_manager_ = new tavik::settings::LogManager(client_, "Applications/trelund");
    settings_ = new TessvarImagingSettings(transport_);

    focus_provider_ = new FocusProvider(transport_);
    if (focus_provider_ == nullptr) {
      logger_->Error("Could not create pFocusProvider");
    }
    focus_server_ = new FocusDBusServer(focus_provider_);
    if (focus_server_ == nullptr) {
      logger_->Error("Could not create FocusDBusServer");
    }
    zoom_provider_ = new ZoomProvider(transport_);
    if (zoom_provider_ == nullptr) {
      logger_->Error("Could not create pZoomProvider");
    }
    zoom_server_ = new ZoomDBusServer(zoom_provider_);
    if (zoom_server_ == nullptr) {
      logger_->Error("Could not create ZoomDBusServer");
    }

    if (settings_ != nullptr) {
      settings_->Initialize();
      settings_->UpdateSettings();
    } else {
      logger_->Error("Could not create ImagingSettings");
    }
  } catch (...) {
    // The destructor does not run for a constructor that throws: undo here,
    // users of the transport first.
    Destroy(zoom_server_);
    Destroy(zoom_provider_);
    Destroy(focus_server_);
    Destroy(focus_provider_);
    Destroy(settings_);
    Destroy(log_manager_);
    Destroy(client_);
    (void)vcp2trans_deinit(transport_);
    (void)vcp2_logging_deinit(log_cookie_);
    throw;
  }
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = onTerminateSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
}

TrelundApp::~TrelundApp() {
  try {
    Destroy(zoom_server_);
    Destroy(zoom_provider_);
    Destroy(focus_server_);
    Destroy(focus_provider_);
    Destroy(settings_);
    Destroy(log_manager_);
    Destroy(client_);
    tavik::core::Logger::Shutdown();
  } catch (const std::exception&) {
    if (logger_ != nullptr) {
      logger_->Error("Exception caught in TrelundApp::~TrelundApp");
    }
  }
  logger_ = nullptr;
  (void)vcp2trans_deinit(transport_);
  (void)vcp2_logging_deinit(log_cookie_);
}

int TrelundApp::Run() {
  if (logger_ == nullptr) {
    return 1;
  }
  if (client_ == nullptr || settings_ == nullptr || log_manager_ == nullptr) {
    logger_->Error("Incompletely constructed App");
    return 1;
  }
  while (stopRequested == 0) {
    try {
      settings_->WaitForSettings(1000);
      settings_->ApplyNewSettings();
    } catch (const tavik::osa::LockException&) {
      // The wait ran out or the model was busy: try again.
    } catch (const std::exception& e) {
      logger_->Error("Caught exception (%s) in Run loop", e.what());
    }
  }
  return 0;
}

}  // namespace tavik::trelund
