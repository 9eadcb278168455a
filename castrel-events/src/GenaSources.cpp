#include "castrel/events/GenaSources.h"

#include "castrel/events/CastrelEventsEnv.h"
#include "tavik/castrel_events/AlarmBankCollection.h"
#include "tavik/core/Delegate.h"
#include "tavik/core/Logger.h"
#include "tavik/interfaces/IDiagnosticsProvider.h"
#include "tavik/settings/SettingsWatcher.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/stl/CheckNull.h"
#include "tavik/xml/XmlReader.h"

namespace castrel::events {

using tavik::castrel_events::AlarmUtil;

HadrelEventSource::HadrelEventSource(const char* name, const EventSourceIdentifier& identifier)
    : GenaEventSource(name, identifier), tavik::hadrel::EventClient(name) {}

namespace {

EventSourceIdentifier CameraIdentifier(CastrelEventsEnv* env, const std::string& service,
                                       const std::string& type) {
  EventSourceIdentifier id;
  const std::string udn =
      tavik::stl::CheckNull("pEnv", env)->GetTavikSettingsClient()->GetValue(
          "[Device/ReadOnly/Udn]Camera");
  id.SetEventUri(udn + "/urn:vantrel-com:serviceId:" + service);
  id.SetServiceType(type);
  id.SetDeviceType("urn:schemas-vantrel-com:device:Camera:1");
  id.SetEventSubUrl("/event/" + service);
  return id;
}

}  // namespace

EventSourceIdentifier MotionDetectClient::CreateEventSourceIdentifier(CastrelEventsEnv* env) {
  return CameraIdentifier(env, "MotionDetection-1",
                          "urn:schemas-vantrel-com:service:MotionDetection:1");
}

MotionDetectClient::MotionDetectClient(CastrelEventsEnv* env)
    : HadrelEventSource("MotionDetection", CreateEventSourceIdentifier(env)), env_(env) {
  watcher_ = std::make_unique<tavik::settings::SettingsWatcher>(env->GetTavikSettingsClient());
  watcher_->AddSetting("Video/MotionDetection", "Silence", &silenced_);
  SetState({{"alarmState", "0"}});
  Subscribe(this);
}

MotionDetectClient::~MotionDetectClient() {
  UnSubscribe(this);
}

void MotionDetectClient::SetGenaVariables(Variables& variables,
                                          const tavik::hadrel::EventDataMap& properties) {
  const auto it = properties.find("state");
  variables["alarmState"] = it != properties.end() && it->second == "motion" ? "1" : "0";
}

void MotionDetectClient::OnEventFire(const std::string& /*name*/,
                                     const tavik::hadrel::EventDataMap& properties) {
  try {
    watcher_->UpdateSettings();
  } catch (const std::exception& e) {
    GetLogger()->Warning("Cannot read the motion settings: %s", e.what());
  }
  if (silenced_) {
    GetLogger()->Debug("Alarm is silenced, not sending event");
    return;
  }
  Variables variables;
  SetGenaVariables(variables, properties);
  Publish(variables);
  if (ISystemLog* log = env_->GetSystemLog()) {
    log->LogMotionAlarm(variables["alarmState"] != "0");
  }
}

EventSourceIdentifier VantrelAnalyticsClient::CreateEventSourceIdentifier(CastrelEventsEnv* env) {
  return CameraIdentifier(env, "VideoAnalytics-2",
                          "urn:schemas-vantrel-com:service:VideoAnalytics:2");
}

VantrelAnalyticsClient::VantrelAnalyticsClient(CastrelEventsEnv* env)
    : HadrelEventSource("VantrelAnalyticsAlarm", CreateEventSourceIdentifier(env)), env_(env) {
  SetState({{"analyticAlarm", "0"}});
  Subscribe(this);
}

VantrelAnalyticsClient::~VantrelAnalyticsClient() {
  UnSubscribe(this);
}

bool VantrelAnalyticsClient::IsAlarmActive(const std::string& document) {
  try {
    tavik::xml::XmlReader reader(document);
    if (reader.MoveToContent() != tavik::xml::XmlNodeType::kElement) {
      return true;
    }
    bool passed = false;
    while (reader.Read()) {
      if (passed) {
        return reader.GetValue() != "0";
      }
      if (reader.GetNodeType() == tavik::xml::XmlNodeType::kElement &&
          reader.GetName() == "alarmState") {
        passed = true;
      }
    }
  } catch (const std::exception&) {
    // Not XML: counted active.
  }
  return true;
}

void VantrelAnalyticsClient::OnEventFire(const std::string& /*name*/,
                                         const tavik::hadrel::EventDataMap& properties) {
  const auto it = properties.find("analyticAlarm");
  if (it == properties.end()) {
    return;
  }
  Publish({{"analyticAlarm", it->second}});
  if (ISystemLog* log = env_->GetSystemLog()) {
    log->LogAnalyticAlarm(IsAlarmActive(it->second));
  }
}

EventSourceIdentifier AlarmEventSource::CreateEventSourceIdentifier(const std::string& udn,
                                                                    unsigned index) {
  const std::string n = std::to_string(index + 1);
  EventSourceIdentifier id;
  id.SetEventUri(udn + "/urn:vantrel-com:serviceId:AlarmArrayConfiguration-" + n);
  id.SetServiceType("urn:schemas-vantrel-com:service:AlarmArrayConfiguration:1");
  id.SetDeviceType("urn:schemas-vantrel-com:device:AlarmArray:1");
  id.SetEventSubUrl("/event/AlarmArrayConfiguration-" + n);
  return id;
}

AlarmEventSource::AlarmEventSource(const std::string& udn, unsigned index, const AlarmUtil* alarm)
    : GenaEventSource("Alarm", CreateEventSourceIdentifier(udn, index)),
      alarm_(tavik::stl::CheckNull("pAlarmUtil", alarm)) {
  SetState({{"alarmStates", CreateAlarmStatesXml(-1)}});
  alarm_->OnAlarmStateChange().AddDelegate(
      tavik::core::CreateDelegate(this, &AlarmEventSource::OnStateChange));
}

AlarmEventSource::~AlarmEventSource() {
  try {
    alarm_->OnAlarmStateChange().RemoveDelegate(this);
  } catch (...) {
    // A destructor never throws.
  }
}

std::string AlarmEventSource::CreateAlarmStatesXml(int changed) const {
  const int count = alarm_->GetAlarmCount();
  std::deque<bool> flags(static_cast<std::size_t>(count), changed < 0);
  if (changed >= 0 && changed < count) {
    flags[static_cast<std::size_t>(changed)] = true;
  }
  std::string cleared, states;
  alarm_->GetAlarmStatesEncoded(cleared, states);
  return "<offset>0</offset><length>" + std::to_string(count) + "</length><changed>" +
         AlarmUtil::EncodeArray(flags) + "</changed><state1>" + cleared + "</state1><state2>" +
         states + "</state2><enabled>" + alarm_->GetEnabledArrayEncoded() + "</enabled>";
}

void AlarmEventSource::OnStateChange(int index, bool /*state*/) {
  if (!alarm_->IsAlarmEnabled(index)) {
    return;
  }
  Publish({{"alarmStates", CreateAlarmStatesXml(index)}});
}

DiagnosticsMessageBuilder::DiagnosticsMessageBuilder(const DeviceBasicInfo* info) : info_(info) {}

std::string DiagnosticsMessageBuilder::GetDiagnosticsXml(bool current_lost,
                                                         bool previous_lost) const {
  const std::string udn = info_->GetCameraUdn();
  return "<objId>20160</objId><context>" + udn + "</context><entries><entry><id>" + udn +
         "</id><mediaType>0</mediaType><hardwareId>1</hardwareId><channelId>" +
         (udn.empty() ? std::string("1") : udn) + "</channelId><stateCur>" +
         (current_lost ? "4" : "2") + "</stateCur><statePrev>" + (previous_lost ? "4" : "2") +
         "</statePrev></entry></entries>";
}

std::string DiagnosticsMessageBuilder::GetLossStateXml() const {
  const std::string udn = info_->GetCameraUdn();
  return "<diagnosticId>268445666</diagnosticId><paramList><param>" + udn +
         "</param></paramList><modelName>" + info_->GetModelName() + "</modelName><friendlyName>" +
         info_->GetFriendlyName() + "</friendlyName><udn>" + udn + "</udn>";
}

DiagnosticsEventSource::DiagnosticsEventSource(const DeviceBasicInfo* info,
                                               tavik::interfaces::IDiagnosticsProvider* provider)
    : GenaEventSource("Diagnostics", [info] {
        EventSourceIdentifier id;
        id.SetEventUri(info->GetVantrelUdn() + "/urn:vantrel-com:serviceId:DiagnosticReporting-1");
        id.SetServiceType("urn:schemas-vantrel-com:service:DiagnosticReporting:1");
        id.SetDeviceType("urn:schemas-vantrel-com:device:Vantrel:1");
        id.SetEventSubUrl("/event/DiagnosticReporting-1");
        return id;
      }()),
      provider_(provider),
      builder_(info) {
  SetState({{"dpDiagnostic", builder_.GetDiagnosticsXml(false, false)}});
  provider_->OnVideoStateChanged().AddDelegate(
      tavik::core::CreateDelegate(this, &DiagnosticsEventSource::OnStateChange));
}

DiagnosticsEventSource::~DiagnosticsEventSource() {
  try {
    provider_->OnVideoStateChanged().RemoveDelegate(this);
  } catch (...) {
    // A destructor never throws.
  }
}

std::unique_ptr<GenaEventSource> DiagnosticsEventSource::Create(CastrelEventsEnv* env) {
  tavik::stl::CheckNull("pEnv", env);
  return std::make_unique<DiagnosticsEventSource>(
      env->GetDeviceBasicInfo(),
      tavik::interfaces::IDiagnosticsProvider::CreateClient(env->GetMsgBus()));
}

void DiagnosticsEventSource::OnStateChange(bool lost) {
  Variables variables{{"dpDiagnostic", builder_.GetDiagnosticsXml(lost, lost_)}};
  lost_ = lost;
  if (lost) {
    variables["diagnosticState"] = builder_.GetLossStateXml();
  }
  Publish(variables);
}

void GenaEventSourceFactory::CreateAllClients(std::vector<std::unique_ptr<GenaEventSource>>& out,
                                              CastrelEventsEnv* env) {
  auto* logger = tavik::core::Logger::GetLogger("GenaEventSourceFactory");
  const struct {
    const char* name;
    std::unique_ptr<GenaEventSource> (*create)(CastrelEventsEnv*);
  } kRows[] = {
      {"MotionDetectClient",
       [](CastrelEventsEnv* e) -> std::unique_ptr<GenaEventSource> {
         return std::make_unique<MotionDetectClient>(e);
       }},
      {"VantrelAnalyticsClient",
       [](CastrelEventsEnv* e) -> std::unique_ptr<GenaEventSource> {
         return std::make_unique<VantrelAnalyticsClient>(e);
       }},
      {"DiagnosticsSource", &DiagnosticsEventSource::Create},
  };
  for (const auto& row : kRows) {
    try {
      out.push_back(row.create(env));
      logger->Information("Created GenaEventSource %s", row.name);
    } catch (const std::exception& e) {
      // One source that cannot start (no event monitor) must not keep the
      // camera from announcing itself and serving the others.
      logger->Error("Cannot create GenaEventSource %s: %s", row.name, e.what());
    }
  }
  if (env != nullptr) {
    CreateAlarmClients(out, *env->GetAlarmBankCollection());
  }
}

void GenaEventSourceFactory::CreateAlarmClients(
    std::vector<std::unique_ptr<GenaEventSource>>& out,
    const tavik::castrel_events::AlarmBankCollection& banks) {
  unsigned index = 0;
  for (const auto& bank : banks.GetBankCollection().GetBankMap()) {
    out.push_back(std::make_unique<AlarmEventSource>(banks.GetUdnForBank(bank), index,
                                                     banks.GetAlarmUtil(bank.name)));
    ++index;
  }
}

class EventLogger::Impl {
 public:
  explicit Impl(CastrelEventsEnv* env)
      : logger(tavik::core::Logger::GetLogger("EventLogger")),
        log(tavik::stl::CheckNull("pEnv", env)->GetSystemLog()),
        provider(tavik::interfaces::IDiagnosticsProvider::CreateClient(env->GetMsgBus())) {
    provider->OnVideoStateChanged().AddDelegate(
        tavik::core::CreateDelegate(this, &Impl::OnStateChange));
  }
  ~Impl() {
    try {
      provider->OnVideoStateChanged().RemoveDelegate(this);
    } catch (...) {
      // A destructor never throws.
    }
  }
  void OnStateChange(bool lost) const {
    logger->Debug("OnStateChange(%s)", lost ? "true" : "false");
    if (log != nullptr) {
      log->LogVideoLoss(lost);
    }
  }

  tavik::core::Logger* logger;
  ISystemLog* log;
  std::unique_ptr<tavik::interfaces::IDiagnosticsProvider> provider;
};

EventLogger::EventLogger(CastrelEventsEnv* env) : impl_(std::make_unique<Impl>(env)) {}

EventLogger::~EventLogger() = default;

}  // namespace castrel::events
