#include "castrel/events/CastrelEventsEnv.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <exception>

#include "tavik/castrel_events/AlarmBankCollection.h"
#include "tavik/core/Delegate.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/inet/Url.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/interfaces/IRestartProvider.h"
#include "tavik/interfaces/IVantrelServicesProvider.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace castrel::events {

using tavik::castrel_events::AlarmBankCollection;
using tavik::interfaces::INetworkingV2Provider;
using tavik::interfaces::IRestartProvider;
using tavik::interfaces::IVantrelServicesProvider;

CastrelEventsEnv::CastrelEventsEnv(tavik::settings::TavikSettingsClient* settings,
                                   int command_pipe)
    : command_pipe_(command_pipe),
      basic_info_(std::make_unique<DeviceBasicInfo>(settings)),
      logger_(tavik::core::Logger::GetLogger("CastrelEventsEnv")),
      settings_(settings),
      bus_(std::make_unique<tavik::msgbus::MsgBus>()),
      alarm_banks_(std::make_unique<AlarmBankCollection>(settings, bus_.get(), this)),
      restart_(IRestartProvider::CreateClient(bus_.get())),
      services_(IVantrelServicesProvider::CreateClient(bus_.get())),
      networking_(INetworkingV2Provider::CreateClient(bus_.get())) {
  logger_->Information("CastrelEventsEnv created");
  restart_->OnRestart().AddDelegate(
      tavik::core::CreateDelegate(this, &CastrelEventsEnv::HandleRestartEvent));
  networking_->OnIPv4AddressChange().AddDelegate(
      tavik::core::CreateDelegate(this, &CastrelEventsEnv::HandleAddressChange));
  bus_->StartServer();
}

CastrelEventsEnv::~CastrelEventsEnv() {
  try {
    restart_->OnRestart().RemoveDelegate(this);
    restart_.reset();
    services_.reset();
    networking_->OnIPv4AddressChange().RemoveDelegate(this);
    networking_.reset();
    alarm_banks_.reset();
    bus_.reset();
    basic_info_.reset();
  } catch (...) {
    // A destructor never throws.
  }
}

void CastrelEventsEnv::WriteCommand(char command, bool errno_form) {
  const ssize_t written = ::write(command_pipe_, &command, 1);
  if (written == -1) {
    const int error = errno;
    if (errno_form) {
      logger_->Error("unable to write to command pipe: errno = %d, err = %s", error,
                     strerror(error));
    } else {
      logger_->Error("unable to write to command pipe: retval = %d, err = %s",
                     static_cast<int>(written), strerror(error));
    }
  }
}

void CastrelEventsEnv::Readvertise() {
  WriteCommand('s', false);
}

void CastrelEventsEnv::OnChange(const std::set<std::string>& changed_groups,
                                const tavik::core::IniFile& /*new_values*/) {
  logger_->Information("received change notification, sending reload");
  char command = 'r';
  for (const std::string& group : changed_groups) {
    if (group.rfind("Video", 0) == 0) {
      logger_->Information("received change notification on Video Streams");
      command = 'p';
      break;
    }
  }
  logger_->Information("writing '%c' to command pipe", command);
  WriteCommand(command, false);
}

void CastrelEventsEnv::HandleRestartEvent(int /*value*/) {
  logger_->Information("Received device restarting signal.");
  WriteCommand('n', true);
}

void CastrelEventsEnv::HandleAddressChange(const std::string& /*address*/) {
  address_changed_.store(true);
}

bool CastrelEventsEnv::IpAddressChanged() {
  return address_changed_.exchange(false);
}

std::string CastrelEventsEnv::GetDeviceUrl(const std::string& url) {
  auto* logger = tavik::core::Logger::GetLogger("CastrelEventsEnv");
  try {
    tavik::inet::Url parsed(url);
    std::string address;
    try {
      address = tavik::osa::NetworkUtils::GetIpAddress();
    } catch (const tavik::osa::Exception&) {
      // A networking service that does not answer says no more than this.
      address.clear();
    }
    if (address.empty()) {
      // "http://:80/..." would reach nobody.
      throw tavik::osa::Exception("Failed to determine our IP address");
    }
    parsed.SetHost(address);
    if (parsed.GetPort() == 0) {
      parsed.SetPort(80);
    }
    return parsed.ToString();
  } catch (const tavik::osa::Exception& e) {
    logger->Error("%s", e.what());
  } catch (...) {
    logger->Error("GetDeviceUrl: Unknown error.");
  }
  return url;
}

std::string CastrelEventsEnv::GetDeviceUrl() {
  try {
    tavik::inet::Url url;
    url.SetScheme("http");
    url.SetPort(80);
    url.SetPath("/Device.xml");
    url.SetHost("0.0.0.0");
    return GetDeviceUrl(url.ToString());
  } catch (const tavik::osa::Exception& e) {
    tavik::core::Logger::GetLogger("CastrelEventsEnv")->Error("%s", e.what());
  } catch (...) {
    tavik::core::Logger::GetLogger("CastrelEventsEnv")->Error("GetDeviceUrl: Unknown error.");
  }
  return "";
}

INetworkingV2Provider* CastrelEventsEnv::GetNetworkingProvider() const {
  return networking_.get();
}

IVantrelServicesProvider* CastrelEventsEnv::GetServicesProvider() const {
  return services_.get();
}

}  // namespace castrel::events
