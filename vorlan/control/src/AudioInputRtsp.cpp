// The AudioInputRtsp service: the VMS names an RTSP source whose audio the
// camera's line-out provider (a bus service) pulls and plays, keeps that
// stream alive and ends it, lists the line-out channels, sets the channel's
// volume and switches line-out. No state of its own: the provider holds the
// streams, the settings server the channel's volume and the switch.
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/interfaces/IAudioLineOutProvider.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/HandleSoapFault.h"
#include "tavik/vorlan/SoapCommand.h"
#include "tavik/vorlan/imp/AudioConfigurationImp.h"
#include "tavik/vorlan/imp/AudioLineOutImp.h"

namespace tavik::vorlan {

// Base of the AudioInputRtsp commands ("AudioInputRtsp:<Operation>"), with
// the line-out provider and the line-out channel's settings at hand.
class AudioInputRtspCommand : public SoapCommand {
 public:
  AudioInputRtspCommand(const char* name, struct soap* soap)
      : SoapCommand(name, soap, "AudioInputRtsp") {}

 protected:
  // The settings group of the line-out channel; its index is the channel id.
  static constexpr const char* kChannelGroup = "Audio/Channels/Output#0";

  // The environment's line-out provider, or null (not owned).
  interfaces::IAudioLineOutProvider* Provider() const {
    return imp::AudioLineOutImp::TryGetAudioLineOutProvider(context.getEnv());
  }
  core::IniFile ChannelSettings() const {
    core::IniFile ini;
    context.getTavikSettingsClient()->GetSettings(
        settings::GroupNameCollection{std::string(kChannelGroup)}, ini);
    return ini;
  }
  static int ClampVolume(int volume) { return std::clamp(volume, 0, 100); }
};

namespace {

constexpr const char* kService = "AudioInputRtsp";
constexpr const char* kNoProviderLog = "No AudioLineOutProvider to handle request";
// The text of the faults of a missing provider, spelled as the VMS knows it.
constexpr const char* kNoProviderFault = "No AudioLineoutProvider to handle request.";

// A failure of the provider that carries a text.
class ProviderFailure : public std::exception {
 public:
  explicit ProviderFailure(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

template <class Request, class Response>
class Command : public AudioInputRtspCommand {
 public:
  Command(const char* name, struct soap* soap, Request* request, Response* response)
      : AudioInputRtspCommand(name, soap), request_(request), response_(response) {}

 protected:
  void CheckRequest() const {
    if (request_ == nullptr || response_ == nullptr)
      throw ClientFaultException("Request is NULL");
  }

  Request* request_;
  Response* response_;
};

class ConnectCommand : public Command<AudioInputRtsp__Connect, AudioInputRtsp__ConnectResponse> {
 public:
  using Command::Command;

 protected:
  int DoExecute() override {
    CheckRequest();
    response_->streamId = 0;
    response_->streamStatus = context.new_string("Failed");
    if (!imp::AudioConfigurationImp::Get()->IsLineOutEnabled())
      throw ClientFaultException("AudioLineOut must be enabled before connecting");
    interfaces::IAudioLineOutProvider* provider = Provider();
    if (provider == nullptr) {
      logger->Debug("%s", kNoProviderLog);
      return SOAP_OK;
    }
    const auto result = provider->Connect(request_->sourceURI != nullptr ? request_->sourceURI : "",
                                          request_->sessionTimeoutSeconds, request_->channelId);
    if (result.status == "Bad ChannelId")
      throw ClientFaultException("Invalid channelId");
    if (result.status != "Ok")
      throw ClientFaultException("Connect Failed for Unknown Reason");
    response_->streamId = result.streamId;
    response_->streamStatus = context.new_string("Ok");
    return SOAP_OK;
  }
};

// Disconnect and KeepAlive: the provider's text for the stream, whatever it
// is; every failure a server fault of `reason` + its text, or `unknown`.
template <class Request, class Response>
class StreamCommand : public Command<Request, Response> {
 public:
  StreamCommand(const char* name, struct soap* soap, Request* request, Response* response,
                const char* reason, const char* unknown)
      : Command<Request, Response>(name, soap, request, response),
        reason_(reason),
        unknown_(unknown) {}

 protected:
  virtual std::string Call(interfaces::IAudioLineOutProvider& provider, int stream_id) = 0;

  int DoExecute() override {
    this->CheckRequest();
    this->response_->streamStatus = this->context.new_string("Failed");
    try {
      interfaces::IAudioLineOutProvider* provider = this->Provider();
      if (provider == nullptr)
        throw ProviderFailure(kNoProviderFault);
      this->response_->streamStatus =
          this->context.new_string(Call(*provider, this->request_->streamId));
    } catch (const std::exception& e) {
      throw ServerFaultException(reason_ + e.what());
    } catch (...) {
      throw ServerFaultException(unknown_);
    }
    return SOAP_OK;
  }

 private:
  std::string reason_;
  const char* unknown_;
};

class DisconnectCommand
    : public StreamCommand<AudioInputRtsp__Disconnect, AudioInputRtsp__DisconnectResponse> {
 public:
  DisconnectCommand(struct soap* soap, AudioInputRtsp__Disconnect* request,
                    AudioInputRtsp__DisconnectResponse* response)
      : StreamCommand("AudioInputRtsp:Disconnect", soap, request, response,
                      "Disconnect failed, reason: ", "Disconnect failed for an unknown reason.") {}

 protected:
  std::string Call(interfaces::IAudioLineOutProvider& provider, int stream_id) override {
    return provider.Disconnect(stream_id);
  }
};

class KeepAliveCommand
    : public StreamCommand<AudioInputRtsp__KeepAlive, AudioInputRtsp__KeepAliveResponse> {
 public:
  KeepAliveCommand(struct soap* soap, AudioInputRtsp__KeepAlive* request,
                   AudioInputRtsp__KeepAliveResponse* response)
      : StreamCommand("AudioInputRtsp:KeepAlive", soap, request, response,
                      "KeepAlive Failed, reason", "KeepAlive failed for an unknown reason.") {}

 protected:
  std::string Call(interfaces::IAudioLineOutProvider& provider, int stream_id) override {
    return provider.KeepAlive(stream_id);
  }
};

class QueryCommand : public Command<AudioInputRtsp__Query, AudioInputRtsp__QueryResponse> {
 public:
  using Command::Command;

 protected:
  int DoExecute() override {
    if (response_ == nullptr)
      throw ClientFaultException("Request is NULL");
    auto* list = static_cast<AudioInputRtsp__ChannelInfoList*>(
        context.AllocInit(sizeof(AudioInputRtsp__ChannelInfoList)));
    response_->channelInfoList = list;
    const bool available =
        ChannelSettings().GetBoolOrDefault(kChannelGroup, "AudioAvailable", false);
    logger->Debug("%s returns %s", "AudioAvailable", available ? "true" : "false");
    if (!available) {
      logger->Debug("No available channels");
      return SOAP_OK;
    }
    try {
      interfaces::IAudioLineOutProvider* provider = Provider();
      if (provider == nullptr) {
        logger->Debug("%s", kNoProviderLog);
        return SOAP_OK;
      }
      const std::vector<interfaces::IAudioLineOutProvider::QueryResult> records = provider->Query();
      if (records.empty()) {
        logger->Debug("IAudioLineOutProvider::Query: no available channels");
        return SOAP_OK;
      }
      list->channelInfo = static_cast<AudioInputRtsp__ChannelInfo*>(context.AllocInit(
          static_cast<unsigned>(records.size() * sizeof(AudioInputRtsp__ChannelInfo))));
      for (const auto& record : records) {
        AudioInputRtsp__ChannelInfo& info = list->channelInfo[list->__sizechannelInfo++];
        info.channelId = record.channelId;
        info.channelStatus = context.new_string(record.status);
      }
    } catch (const std::exception& e) {
      logger->Error("Caught exception: %s", e.what());
      throw ClientFaultException("Query failed: retry.");
    }
    return SOAP_OK;
  }
};

class GetChannelParametersCommand : public Command<AudioInputRtsp__GetChannelParameters,
                                                   AudioInputRtsp__GetChannelParametersResponse> {
 public:
  using Command::Command;

 protected:
  int DoExecute() override {
    CheckRequest();
    auto* settings = static_cast<AudioInputRtsp__AudioOutSettings*>(
        context.AllocInit(sizeof(AudioInputRtsp__AudioOutSettings)));
    if (request_->channelId == core::IniFile::GetGroupIndex(kChannelGroup))
      settings->volume =
          ClampVolume(ChannelSettings().GetIntOrDefault(kChannelGroup, "AudioVolume", 0));
    response_->audioOutSettings = settings;
    return SOAP_OK;
  }
};

class SetChannelParametersCommand : public Command<AudioInputRtsp__SetChannelParameters,
                                                   AudioInputRtsp__SetChannelParametersResponse> {
 public:
  using Command::Command;

 protected:
  int DoExecute() override {
    CheckRequest();
    core::IniFile ini = ChannelSettings();
    if (request_->audioOutSettings == nullptr ||
        request_->channelId != core::IniFile::GetGroupIndex(kChannelGroup))
      return SOAP_OK;
    const int volume = ClampVolume(request_->audioOutSettings->volume);
    ini.SetInt(kChannelGroup, "AudioVolume", volume);
    ini.SetBool(kChannelGroup, "AudioMute", volume == 0);
    context.getTavikSettingsClient()->MergeSettings(ini);
    return SOAP_OK;
  }
};

// GetEnabled and SetEnabled: the frame by hand, as the VMS's other direct
// operations do.
template <class Work>
int RunDirect(const char* operation, struct soap* soap, Work work) {
  const core::Logger* logger = core::Logger::GetLogger(std::string(kService) + ":" + operation);
  logger->Trace("Executing soap request");
  try {
    const SoapContext context(soap, kService);
    work();
    return SOAP_OK;
  } catch (const IFaultException& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (const std::exception& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (...) {
    return HandleSoapFault(soap, logger).Execute();
  }
}

[[maybe_unused]] const bool registered = [] {
  const struct {
    const char* operation;
    SoapHandler handler;
  } kOperations[] = {
      {"Connect", &soap_serve___AudioInputRtsp__Connect},
      {"Disconnect", &soap_serve___AudioInputRtsp__Disconnect},
      {"KeepAlive", &soap_serve___AudioInputRtsp__KeepAlive},
      {"Query", &soap_serve___AudioInputRtsp__Query},
      {"GetChannelParameters", &soap_serve___AudioInputRtsp__GetChannelParameters},
      {"SetChannelParameters", &soap_serve___AudioInputRtsp__SetChannelParameters},
      {"GetEnabled", &soap_serve___AudioInputRtsp__GetEnabled},
      {"SetEnabled", &soap_serve___AudioInputRtsp__SetEnabled},
  };
  bool all = true;
  for (const auto& o : kOperations)
    all = RegisterSoapOperation(kService, o.operation, o.handler) && all;
  return all;
}();

}  // namespace
}  // namespace tavik::vorlan

using namespace tavik::vorlan;

int __AudioInputRtsp__Connect(struct soap* soap, AudioInputRtsp__Connect* request,
                              AudioInputRtsp__ConnectResponse* response) {
  return ConnectCommand("AudioInputRtsp:Connect", soap, request, response).Execute();
}

int __AudioInputRtsp__Disconnect(struct soap* soap, AudioInputRtsp__Disconnect* request,
                                 AudioInputRtsp__DisconnectResponse* response) {
  return DisconnectCommand(soap, request, response).Execute();
}

int __AudioInputRtsp__KeepAlive(struct soap* soap, AudioInputRtsp__KeepAlive* request,
                                AudioInputRtsp__KeepAliveResponse* response) {
  return KeepAliveCommand(soap, request, response).Execute();
}

int __AudioInputRtsp__Query(struct soap* soap, AudioInputRtsp__Query* request,
                            AudioInputRtsp__QueryResponse* response) {
  return QueryCommand("AudioInputRtsp:Query", soap, request, response).Execute();
}

int __AudioInputRtsp__GetChannelParameters(struct soap* soap,
                                           AudioInputRtsp__GetChannelParameters* request,
                                           AudioInputRtsp__GetChannelParametersResponse* response) {
  return GetChannelParametersCommand("AudioInputRtsp:GetChannelParameters", soap, request, response)
      .Execute();
}

int __AudioInputRtsp__SetChannelParameters(struct soap* soap,
                                           AudioInputRtsp__SetChannelParameters* request,
                                           AudioInputRtsp__SetChannelParametersResponse* response) {
  return SetChannelParametersCommand("AudioInputRtsp:SetChannelParameters", soap, request, response)
      .Execute();
}

int __AudioInputRtsp__GetEnabled(struct soap* soap, AudioInputRtsp__GetEnabled*,
                                 AudioInputRtsp__GetEnabledResponse* response) {
  return RunDirect("GetEnabled", soap, [response] {
    if (response == nullptr)
      throw ClientFaultException("Request is NULL");
    response->enabled = imp::AudioConfigurationImp::Get()->IsLineOutEnabled();
  });
}

int __AudioInputRtsp__SetEnabled(struct soap* soap, AudioInputRtsp__SetEnabled* request,
                                 AudioInputRtsp__SetEnabledResponse*) {
  return RunDirect("SetEnabled", soap, [request] {
    if (request == nullptr)
      throw ClientFaultException("Request is NULL");
    imp::AudioConfigurationImp::Get()->SetLineOutEnabled(request->enabled);
  });
}
