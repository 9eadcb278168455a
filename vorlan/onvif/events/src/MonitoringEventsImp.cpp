#include "tavik/vorlan/onvif/eventing/MonitoringEventsImp.h"

#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <sstream>

#include "json/elements.h"
#include "json/reader.h"
#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/JsonUtils.h"
#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/osa/FileUtils.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/stl/CheckNull.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/ProviderImp.h"
#include "tavik/vorlan/onvif/eventing/Message.h"
#include "tavik/vorlan/onvif/eventing/SubscriptionManagerImp.h"
#include "tavik/vorlan/onvif/eventing/TimeDaemonQuery.h"
#include "tavik/vorlan/onvif/eventing/TopicSet.h"
#include "tavik/vorlan/onvif/eventing/WsTopic.h"

namespace tavik::vorlan::onvif::eventing {
namespace {

using Networking = imp::ProviderImp<interfaces::INetworkingV2Provider>;

constexpr char kGroup[] = "MonitoringEventsImp";
constexpr char kUsageTopic[] = "tns1:Monitoring/ProcessorUsage";
constexpr char kLinkTopic[] = "tns1:Monitoring/LinkStatus";
constexpr char kRebootTopic[] = "tns1:Monitoring/OperatingTime/LastReboot";
constexpr char kClockSyncTopic[] = "tns1:Monitoring/OperatingTime/LastClockSynchronization";
constexpr char kNoTime[] = "0001-01-01T00:00:00Z";
constexpr char kDefaultTtNamespace[] = "http://www.onvif.org/ver10/schema";
constexpr char kLinkRequest[] =
    "{\"settings\":[\"[NIC/eth0/AutoNegotiated]Enabled\",\"[NIC/eth0/Manual]LinkSpeed\","
    "\"[NIC/eth0/Manual]FullDuplex\"]}";
constexpr int kCycleSeconds = 60;
constexpr unsigned kTestIntervalUs = 500000;
constexpr int kQueryTimeoutMs = 2000;

// The first line of a file split at every blank; empty when the file cannot
// be read or has no line.
std::vector<std::string> FirstLineFields(const std::string& path) {
  std::vector<std::string> lines;
  if (!osa::FileUtils::GetContents(path, lines) || lines.empty())
    return {};
  return core::StringUtil::Split(lines.front(), ' ');
}

// The change rule of a text value: a message operation for `fresh` against
// `last`, which it updates; nothing when nothing is to be said.
std::optional<Message::Operation> Apply(const std::string& fresh, std::string& last,
                                        std::string& published) {
  if (!fresh.empty()) {
    if (fresh == last)
      return std::nullopt;
    const Message::Operation operation = last.empty() ? Message::Initialized : Message::Changed;
    last = fresh;
    published = last;
    return operation;
  }
  if (last.empty())
    return std::nullopt;
  published = last;
  last.clear();
  return Message::Deleted;
}

soap_dom_element* Child(struct soap* soap, soap_dom_element* parent, const char* ns,
                        const char* name, const std::string& text) {
  soap_dom_element* child = soap_elt_new(soap, ns, name);
  if (child == nullptr)
    throw std::bad_alloc();
  child->text = soap_strdup(soap, text.c_str());
  child->prnt = parent;
  soap_dom_element** slot = &parent->elts;
  while (*slot != nullptr)
    slot = &(*slot)->next;
  *slot = child;
  return child;
}

}  // namespace

MonitoringEventsImp::MonitoringEventsImp(VorlanEnv* env)
    : logger_(core::Logger::GetLogger("MonitoringEventsImp")),
      env_(stl::CheckNull("env", env)),
      subscriptions_(&SubscriptionManagerImp::SummonFrom(env)),
      last_clock_sync_(kNoTime),
      cycle_start_(std::string(kNoTime)) {
  core::IniFile ini;
  env_->GetTavikSettingsClient()->GetSettings(kGroup, ini);
  if (ini.HasGroup(kGroup)) {
    if (ini.HasValue(kGroup, "LoadAvgFile"))
      load_avg_path_ = ini.GetValue(kGroup, "LoadAvgFile");
    if (ini.HasValue(kGroup, "UptimeFile"))
      uptime_path_ = ini.GetValue(kGroup, "UptimeFile");
    if (ini.HasValue(kGroup, "NTPPort"))
      ntp_port_ = ini.GetInt(kGroup, "NTPPort");
  }
  tt_namespace_ = kDefaultTtNamespace;
  for (const Namespace* n = namespaces; n->id != nullptr; ++n) {
    if (std::strcmp(n->id, "tt") == 0 && n->ns != nullptr) {
      tt_namespace_ = n->ns;
      break;
    }
  }
  TopicSet& topics = *env_->topicSet;
  topics.Register(kUsageTopic)
      .IsProperty(true)
      .AddSourceDescription("Token", "tt:ReferenceToken", true)
      .AddDataDescription("Value", "xsd:float", true);
  topics.Register(kLinkTopic)
      .IsProperty(true)
      .AddSourceDescription("Token", "tt:ReferenceToken", true)
      .AddDataDescription("Link", "tt:NetworkInterfaceConnectionSetting", false);
  topics.Register(kRebootTopic).IsProperty(true).AddDataDescription("Status", "xsd:dateTime", true);
  topics.Register(kClockSyncTopic)
      .IsProperty(true)
      .AddDataDescription("Status", "xsd:dateTime", true);
  // Made before this object when it can be, so that it goes after it: the
  // thread asks it on every cycle until it is joined.
  env_->TrySummonImpAs<Networking>();
  subscriptions_->RegisterPropertyEventsHandler(this);
  try {
    thread_ = std::make_unique<osa::Thread>("MonitoringEventsImp", this, 1024, 0);
    thread_->Run();
  } catch (...) {
    subscriptions_->UnregisterPropertyEventsHandler(this);
    throw;
  }
}

MonitoringEventsImp::~MonitoringEventsImp() {
  try {
    subscriptions_->UnregisterPropertyEventsHandler(this);
  } catch (...) {
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    condition_.wait(lock, [this] { return started_ || stopped_; });
  }
  Stop();
  thread_->Join();
  thread_.reset();
}

void MonitoringEventsImp::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  started_ = false;
  condition_.notify_all();
}

void MonitoringEventsImp::__Refresh() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopped_)
    return;
  const unsigned target = cycles_ + 1;
  condition_.wait(lock, [&] { return stopped_ || cycles_ >= target; });
}

void MonitoringEventsImp::Run() {
  cycle_start_ = env_->Now();
  for (;;) {
    std::vector<Message> messages;
    try {
      Cycle(messages);
    } catch (const std::exception& e) {
      logger_->Error("Monitoring cycle failed: %s", e.what());
    } catch (...) {
      logger_->Error("Monitoring cycle failed");
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!stopped_)
        started_ = true;
      condition_.notify_all();
    }
    // After the values are stored and the first cycle marked: a new
    // subscription may be waiting for it under the manager's lock.
    if (!messages.empty()) {
      try {
        subscriptions_->OnMessageList(messages);
      } catch (const std::exception& e) {
        logger_->Error("Monitoring events not delivered: %s", e.what());
      } catch (...) {
        logger_->Error("Monitoring events not delivered");
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++cycles_;
      condition_.notify_all();
    }
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        condition_.wait_for(lock, std::chrono::microseconds(kTestIntervalUs),
                            [this] { return stopped_; });
        if (stopped_)
          return;
      }
      const VorlanTime now = env_->Now();
      if ((now - cycle_start_).ToWholeSeconds() >= kCycleSeconds) {
        cycle_start_ = now;
        break;
      }
    }
  }
}

void MonitoringEventsImp::Cycle(std::vector<Message>& out) {
  SampleLoad(out);
  SampleLink(out);
  SampleReboot(out);
  SampleClockSync(out);
}

void MonitoringEventsImp::SampleLoad(std::vector<Message>& out) {
  const std::vector<std::string> fields = FirstLineFields(load_avg_path_);
  const std::string fresh = fields.size() >= 3 ? fields[2] : std::string();
  std::string published;
  std::optional<Message::Operation> operation;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    operation = Apply(fresh, last_load_, published);
  }
  if (operation)
    out.push_back(LoadMessage(env_->Now(), published).SetOperation(*operation));
}

MonitoringEventsImp::Link MonitoringEventsImp::ReadLink() const {
  Link link;
  try {
    interfaces::INetworkingV2Provider* provider = env_->SummonImpAs<Networking>().GetProvider();
    if (provider == nullptr)
      return link;
    std::istringstream in(provider->Get(kLinkRequest));
    json::Object reply;
    json::Reader::Read(reply, in);
    json::Boolean& auto_negotiation = reply["[NIC/eth0/AutoNegotiated]Enabled"];
    json::Number& speed = reply["[NIC/eth0/Manual]LinkSpeed"];
    json::Boolean& full_duplex = reply["[NIC/eth0/Manual]FullDuplex"];
    link.auto_negotiation = core::JsonUtils::AsBool(auto_negotiation);
    link.speed = core::JsonUtils::AsInt(speed);
    link.full_duplex = core::JsonUtils::AsBool(full_duplex);
  } catch (const std::exception& e) {
    logger_->Debug("No link information: %s", e.what());
    return Link{};
  } catch (...) {
    return Link{};
  }
  return link;
}

void MonitoringEventsImp::SampleLink(std::vector<Message>& out) {
  const Link fresh = ReadLink();
  std::optional<Message::Operation> operation;
  Link published;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fresh.speed != 0) {
      if (fresh.speed != link_.speed || fresh.auto_negotiation != link_.auto_negotiation ||
          fresh.full_duplex != link_.full_duplex) {
        operation = link_.speed != 0 ? Message::Changed : Message::Initialized;
        link_ = fresh;
        published = link_;
      }
    } else if (link_.speed != 0) {
      operation = Message::Deleted;
      published = link_;
      link_.speed = 0;
    }
  }
  if (operation)
    out.push_back(LinkMessage(env_->Now(), published).SetOperation(*operation));
}

void MonitoringEventsImp::SampleReboot(std::vector<Message>& out) {
  const VorlanTime now = env_->Now();
  const std::vector<std::string> fields = FirstLineFields(uptime_path_);
  std::string fresh;
  if (!fields.empty()) {
    double uptime = 0;
    if (!core::StringUtil::TryParse(fields.front(), uptime))
      uptime = 0;
    fresh = (now - Duration::FromSeconds(uptime)).ToXsd(false);
  }
  std::string published;
  std::optional<Message::Operation> operation;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    operation = Apply(fresh, last_reboot_, published);
  }
  if (operation)
    out.push_back(StatusMessage(kRebootTopic, now, published).SetOperation(*operation));
}

void MonitoringEventsImp::SampleClockSync(std::vector<Message>& out) {
  std::string fresh = kNoTime;
  if (const std::optional<std::uint32_t> seconds =
          TimeDaemonQuery::LastSynchronisation(ntp_port_, kQueryTimeoutMs)) {
    fresh = VorlanTime(static_cast<long>(*seconds)).ToXsd(false);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fresh == last_clock_sync_)
      return;
    last_clock_sync_ = fresh;
  }
  out.push_back(StatusMessage(kClockSyncTopic, env_->Now(), fresh).SetOperation(Message::Changed));
}

std::vector<Message> MonitoringEventsImp::GetPropertyEvents() {
  std::string load;
  std::string reboot;
  std::string clock_sync;
  Link link;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    condition_.wait(lock, [this] { return started_ || stopped_; });
    load = last_load_;
    reboot = last_reboot_;
    clock_sync = last_clock_sync_;
    link = link_;
  }
  const VorlanTime now = env_->Now();
  std::vector<Message> states;
  if (!load.empty())
    states.push_back(LoadMessage(now, load).SetOperation(Message::Initialized));
  if (link.speed != 0)
    states.push_back(LinkMessage(now, link).SetOperation(Message::Initialized));
  if (!reboot.empty())
    states.push_back(StatusMessage(kRebootTopic, now, reboot).SetOperation(Message::Initialized));
  states.push_back(
      StatusMessage(kClockSyncTopic, now, clock_sync).SetOperation(Message::Initialized));
  return states;
}

Message MonitoringEventsImp::LoadMessage(const VorlanTime& time, const std::string& value) const {
  Message message(env_, WsTopic(kUsageTopic, false, nullptr), time);
  message.AddSource("Token", "cpu").AddData("Value", value);
  return message;
}

Message MonitoringEventsImp::LinkMessage(const VorlanTime& time, const Link& link) const {
  // The element lives in a runtime context of its own, which the message
  // owns through its element item. It is written without xsi:type: a plain
  // tree of the tt:NetworkInterfaceConnectionSetting members.
  struct soap* soap = soap_new();
  if (soap == nullptr)
    throw std::bad_alloc();
  soap_set_namespaces(soap, namespaces);
  soap_dom_element* element = soap_elt_new(soap, tt_namespace_.c_str(), "tt:Link");
  if (element == nullptr) {
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
    throw std::bad_alloc();
  }
  Message message(env_, WsTopic(kLinkTopic, false, nullptr), time);
  message.AddSource("Token", "eth0").AddData("Link", element);
  const char* ns = tt_namespace_.c_str();
  Child(soap, element, ns, "tt:AutoNegotiation", link.auto_negotiation ? "true" : "false");
  Child(soap, element, ns, "tt:Speed", std::to_string(link.speed));
  Child(soap, element, ns, "tt:Duplex", link.full_duplex ? "Full" : "Half");
  return message;
}

Message MonitoringEventsImp::StatusMessage(const char* topic, const VorlanTime& time,
                                           const std::string& value) const {
  Message message(env_, WsTopic(topic, false, nullptr), time);
  message.AddData("Status", value);
  return message;
}

namespace {

IVorlanService* Spawn(VorlanEnv* env) {
  return new MonitoringEventsImp(env);
}

const ImpRegistration<MonitoringEventsImp> kRegistration(&Spawn);

}  // namespace

}  // namespace tavik::vorlan::onvif::eventing
