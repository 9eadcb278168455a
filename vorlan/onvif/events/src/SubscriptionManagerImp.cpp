#include "tavik/vorlan/onvif/eventing/SubscriptionManagerImp.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <new>
#include <set>
#include <utility>

#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/cutil/uuid.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Mutex.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/stl/CheckNull.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/imp/IJob.h"
#include "tavik/vorlan/imp/JobQueueManager.h"
#include "tavik/vorlan/onvif/eventing/Filter.h"
#include "tavik/vorlan/onvif/eventing/IMessageListConsumer.h"
#include "tavik/vorlan/onvif/eventing/IPropertyEventsHandler.h"
#include "tavik/vorlan/onvif/eventing/Message.h"
#include "vmark/interfaces/onvif_metadata_streamer_initiator.h"

namespace tavik::vorlan::onvif::eventing {
namespace {

constexpr char kSettingsGroup[] = "ONVIF/Eventing";
constexpr char kIdPrefix[] = "vxwsa";
// The URI of the subscription id header that the request record reads.
constexpr char kDefaultIdNamespace[] = "urn:schemas-vantrel-com:addressing:1";
constexpr char kEndpointPath[] = "/onvif/eventing_service";
constexpr char kMetadataTarget[] = "onvif_metadata_streamer";
constexpr int kMetadataTimeoutMs = 5000;
// The declaration the metadata stream's documents carry themselves.
constexpr char kTtDeclaration[] = " xmlns:tt=\"http://www.onvif.org/ver10/schema\"";
static_assert(sizeof kTtDeclaration - 1 == 45);
constexpr int kDefaultDurationSeconds = 90;
constexpr int kDeadlineGraceSeconds = 1;

// The bound of every pull point's queue; one value for the process.
std::atomic<int> g_queue_bound{20};

std::string NewSubscriptionId() {
  unsigned char bytes[16];
  uuid_create(bytes);
  char text[37];
  uuid_sprintf(text, UUID_FORMAT_DASHED, bytes);
  return std::string("urn:uuid:") + text;
}

// ------------------------------------------------------------ subscriptions

class Subscription : public IMessageConsumer {
 public:
  Subscription(VorlanEnv* env, core::Logger* logger, std::unique_ptr<Filter> filter,
               const Duration& keep_alive)
      : env_(env),
        logger_(logger),
        filter_(std::move(filter)),
        keep_alive_(keep_alive),
        termination_(env->Now() + keep_alive) {}

  // Keeps the messages its filter takes, in order, and delivers them. A
  // message the filter fails on is not taken: the failure is this
  // subscription's, the publication goes on.
  void OnMessageList(const std::vector<Message>& messages) override {
    std::vector<Message> matched;
    for (const Message& message : messages) {
      try {
        if (filter_->Matches(message))
          matched.push_back(message);
      } catch (const std::exception& e) {
        logger_->Warning("Filter failed on a message, not delivered: %s", e.what());
      }
    }
    if (!matched.empty())
      Deliver(matched);
  }

  ~Subscription() override = default;

  virtual void PullMessagesAsync(std::unique_ptr<IMessageListConsumer> /*request*/,
                                 const Duration& /*timeout*/, unsigned /*limit*/,
                                 osa::TcpSocket* /*socket*/) {
    throw osa::Exception("Not a PullPointSubscriber");
  }

  virtual bool IsExpired(const VorlanTime& now) { return now >= termination_; }

  virtual void Deliver(const std::vector<Message>& messages) = 0;

  virtual void SetTermination(const VorlanTime& termination) { termination_ = termination; }

 protected:
  VorlanEnv* env_;
  core::Logger* logger_;
  std::unique_ptr<Filter> filter_;
  Duration keep_alive_;
  VorlanTime termination_;
};

class NotifySubscription : public Subscription {
 public:
  NotifySubscription(VorlanEnv* env, core::Logger* logger, std::unique_ptr<Filter> filter,
                     const Duration& keep_alive, std::unique_ptr<IMessageListConsumer> consumer)
      : Subscription(env, logger, std::move(filter), keep_alive), consumer_(std::move(consumer)) {}

  void Deliver(const std::vector<Message>& messages) override {
    consumer_->OnMessageList(messages, VorlanTime(), VorlanTime());
  }

 private:
  std::unique_ptr<IMessageListConsumer> consumer_;
};

class PullPointSubscription : public Subscription {
 public:
  PullPointSubscription(VorlanEnv* env, core::Logger* logger, std::unique_ptr<Filter> filter,
                        const Duration& keep_alive)
      : Subscription(env, logger, std::move(filter), keep_alive) {}

  // The waiting request, if any, goes unanswered.
  ~PullPointSubscription() override = default;

  void Deliver(const std::vector<Message>& messages) override {
    osa::MutexAutoLock lock(&lock_);
    Enqueue(messages);
  }

  void PullMessagesAsync(std::unique_ptr<IMessageListConsumer> request, const Duration& timeout,
                         unsigned limit, osa::TcpSocket* socket) override {
    osa::MutexAutoLock lock(&lock_);
    if (waiting_ != nullptr)
      Enqueue({});
    const VorlanTime now = env_->Now();
    termination_ = now + keep_alive_;
    waiting_ = std::move(request);
    limit_ = limit;
    // Only the answer is ever written on the request's connection: bytes
    // ahead of the HTTP status line break the reply for the client and for
    // the web server in front.
    socket_ = socket;
    if (queue_.empty()) {
      deadline_ = now + timeout;
      if (termination_ < deadline_)
        termination_ = deadline_ + Duration::FromSeconds(kDeadlineGraceSeconds);
    } else {
      Enqueue({});
    }
  }

  bool IsExpired(const VorlanTime& now) override {
    osa::MutexAutoLock lock(&lock_);
    if (waiting_ != nullptr && now >= deadline_)
      Enqueue({});
    return now >= termination_;
  }

  void SetTermination(const VorlanTime& termination) override {
    osa::MutexAutoLock lock(&lock_);
    termination_ = termination;
  }

 private:
  // Adds the new messages within the bound (the oldest go first) and answers
  // the waiting request, also with nothing. Caller holds lock_.
  void Enqueue(const std::vector<Message>& fresh) {
    const std::size_t bound = static_cast<std::size_t>(g_queue_bound.load());
    if (fresh.size() > bound) {
      queue_.assign(fresh.end() - static_cast<std::ptrdiff_t>(bound), fresh.end());
    } else {
      while (!queue_.empty() && queue_.size() + fresh.size() > bound)
        queue_.pop_front();
      queue_.insert(queue_.end(), fresh.begin(), fresh.end());
    }
    if (waiting_ == nullptr)
      return;
    const std::size_t count = std::min<std::size_t>(limit_, queue_.size());
    std::vector<Message> answer(queue_.begin(),
                                queue_.begin() + static_cast<std::ptrdiff_t>(count));
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(count));
    std::unique_ptr<IMessageListConsumer> request = std::move(waiting_);
    socket_ = nullptr;
    request->OnMessageList(answer, env_->Now(), termination_);
  }

  osa::Mutex lock_{"PullPoint"};
  std::unique_ptr<IMessageListConsumer> waiting_;  // Guarded by lock_.
  std::deque<Message> queue_;                      // Guarded by lock_.
  unsigned limit_ = 0;                             // Guarded by lock_.
  osa::TcpSocket* socket_ = nullptr;               // Guarded by lock_; not owned.
  VorlanTime deadline_;                            // Guarded by lock_.
};

// --------------------------------------------------------- metadata stream

// Hands every published message to the metadata stream over IPC. An
// initiator that cannot be made is tried again at the next publication.
class MetadataHandler : public IMessageConsumer {
 public:
  explicit MetadataHandler(core::Logger* logger) : logger_(logger) { Connect(); }
  ~MetadataHandler() override {
    if (initiator_ != nullptr)
      vmark_api_onvif_metadata_streamer_initiator_deinit(initiator_);
  }
  MetadataHandler(const MetadataHandler&) = delete;
  MetadataHandler& operator=(const MetadataHandler&) = delete;

  void OnMessageList(const std::vector<Message>& messages) override {
    if (!Connect())
      return;
    for (const Message& message : messages) {
      std::string text;
      try {
        text = message.ToXml();
      } catch (const std::exception& e) {
        logger_->Warning("No metadata for a message: %s", e.what());
        continue;
      }
      const std::string::size_type declaration = text.find(kTtDeclaration);
      if (declaration != std::string::npos)
        text.erase(declaration, sizeof kTtDeclaration - 1);
      vmark_api_onvif_metadata_streamer_send_onvif_metadata_xml_send_with_timeout(
          initiator_, kMetadataTarget, kMetadataTimeoutMs, text.c_str());
    }
  }

 private:
  bool Connect() {
    if (initiator_ != nullptr)
      return true;
    if (vmark_api_onvif_metadata_streamer_initiator_init(nullptr, &initiator_, 0, nullptr) != 0) {
      logger_->Error("vmark_api_onvif_metadata_streamer_initiator_init failed");
      initiator_ = nullptr;
      return false;
    }
    return true;
  }

  core::Logger* logger_;
  void* initiator_ = nullptr;
};

}  // namespace

// ------------------------------------------------------------------- Impl

class SubscriptionManagerImp::Impl : public IMessageConsumer {
 public:
  class EventsJob : public imp::IJob {
   public:
    EventsJob(Impl* impl, std::string id) : impl_(impl), id_(std::move(id)) {}
    bool Execute() override {
      impl_->SendPropertyEvents(id_);
      return false;
    }
    std::string ToString() override { return "SendPropertyEvents " + id_; }

   private:
    Impl* impl_;
    std::string id_;
  };

  explicit Impl(VorlanEnv* env)
      : logger_(core::Logger::GetLogger("SubscriptionManager")),
        env_(stl::CheckNull("env", env)),
        max_pull_point_timeout_(Duration::FromSeconds(90)),
        max_subscribe_timeout_(Duration::FromSeconds(900)),
        notify_connect_timeout_(Duration::FromMilliseconds(500)),
        id_namespace_(kDefaultIdNamespace),
        metadata_(logger_) {
    core::IniFile ini;
    env_->GetTavikSettingsClient()->GetSettings(kSettingsGroup, ini);
    auto has = [&ini](const char* key) { return ini.HasValue(kSettingsGroup, key); };
    auto get = [&ini](const char* key) { return ini.GetInt(kSettingsGroup, key); };
    if (has("MaxSubscriptionCount"))
      max_subscriptions_ = get("MaxSubscriptionCount");
    if (has("PullPointQueueSize")) {
      const int bound = get("PullPointQueueSize");
      if (bound > 0)
        g_queue_bound = bound;
    }
    if (has("PullPointMaxTimeout.sec"))
      max_pull_point_timeout_ = Duration::FromSeconds(get("PullPointMaxTimeout.sec"));
    if (has("SubscribeMaxTimeout.sec"))
      max_subscribe_timeout_ = Duration::FromSeconds(get("SubscribeMaxTimeout.sec"));
    if (has("NotifyConnectTimeout.msec"))
      notify_connect_timeout_ = Duration::FromMilliseconds(get("NotifyConnectTimeout.msec"));
    for (const Namespace* n = namespaces; n->id != nullptr; ++n) {
      if (std::strcmp(n->id, kIdPrefix) == 0) {
        id_namespace_ = n->ns != nullptr ? n->ns : "";
        break;
      }
    }
  }

  ~Impl() override {
    osa::MutexAutoLock lock(&lock_);
    subscriptions_.clear();
  }

  std::string Add(std::unique_ptr<Subscription> subscription) {
    osa::MutexAutoLock lock(&lock_);
    if (static_cast<int>(subscriptions_.size()) >= max_subscriptions_)
      throw osa::Exception("Reached limit of %d subscriptions", max_subscriptions_);
    std::string id;
    for (;;) {
      id = NewSubscriptionId();
      if (subscriptions_.emplace(id, nullptr).second)
        break;
    }
    subscriptions_[id] = std::move(subscription);
    QueueEventsJob(id);
    return id;
  }

  // Caller holds lock_.
  void QueueEventsJob(const std::string& id) {
    if (handlers_.empty())
      return;
    imp::JobQueueManager::SummonFrom(env_).RegisterJob(new EventsJob(this, id),
                                                       imp::JobQueueManager::PostRequest);
  }

  void SendPropertyEvents(const std::string& id) {
    osa::MutexAutoLock lock(&lock_);
    const auto found = subscriptions_.find(id);
    if (found == subscriptions_.end())
      return;
    std::vector<Message> states;
    for (IPropertyEventsHandler* handler : handlers_) {
      std::vector<Message> some = handler->GetPropertyEvents();
      states.insert(states.end(), some.begin(), some.end());
    }
    if (!states.empty())
      found->second->OnMessageList(states);
  }

  void OnMessageList(const std::vector<Message>& messages) override {
    logger_->Trace("OnMessageList");
    osa::MutexAutoLock lock(&lock_);
    // The ids first: a delivery end runs under the (recursive) lock and may
    // reach the manager again on this thread.
    std::vector<std::string> ids;
    ids.reserve(subscriptions_.size());
    for (const auto& entry : subscriptions_)
      ids.push_back(entry.first);
    for (const std::string& id : ids) {
      const auto found = subscriptions_.find(id);
      if (found != subscriptions_.end())
        found->second->OnMessageList(messages);
    }
    metadata_.OnMessageList(messages);
  }

  core::Logger* logger_;
  VorlanEnv* env_;
  int max_subscriptions_ = 25;
  Duration max_pull_point_timeout_;
  Duration max_subscribe_timeout_;
  Duration notify_connect_timeout_;
  std::set<IPropertyEventsHandler*> handlers_;  // Guarded by lock_.
  osa::Mutex lock_{"SusbscriptionManagerImp"};
  std::map<std::string, std::unique_ptr<Subscription>> subscriptions_;  // Guarded by lock_.
  std::string id_namespace_;
  MetadataHandler metadata_;  // Guarded by lock_.
};

// ------------------------------------------------- SubscriptionManagerImp

SubscriptionManagerImp::SubscriptionManagerImp(VorlanEnv* env)
    : logger_(core::Logger::GetLogger("SubscriptionManagerImp")),
      impl_(std::make_unique<Impl>(env)) {}

SubscriptionManagerImp::~SubscriptionManagerImp() = default;

SubscriptionManagerImp& SubscriptionManagerImp::SummonFrom(VorlanEnv* env) {
  return stl::CheckNull("env", env)->SummonImpAs<SubscriptionManagerImp>();
}

SubscriptionManagerImp* SubscriptionManagerImp::TrySummonFrom(VorlanEnv* env) {
  return env != nullptr ? env->TrySummonImpAs<SubscriptionManagerImp>() : nullptr;
}

std::string SubscriptionManagerImp::Subscribe(std::unique_ptr<Filter> filter,
                                              IMessageListConsumer* consumer, Duration& duration) {
  std::unique_ptr<IMessageListConsumer> owned(consumer);
  stl::CheckNull("filter", filter.get());
  stl::CheckNull("consumer", consumer);
  if (duration < Duration::Zero())
    duration = Duration::FromSeconds(kDefaultDurationSeconds);
  return impl_->Add(std::make_unique<NotifySubscription>(
      impl_->env_, impl_->logger_, std::move(filter), duration, std::move(owned)));
}

std::string SubscriptionManagerImp::CreatePullPointSubscription(std::unique_ptr<Filter> filter,
                                                                Duration& duration) {
  stl::CheckNull("filter", filter.get());
  if (duration < Duration::Zero())
    duration = Duration::FromSeconds(kDefaultDurationSeconds);
  return impl_->Add(std::make_unique<PullPointSubscription>(impl_->env_, impl_->logger_,
                                                            std::move(filter), duration));
}

void SubscriptionManagerImp::Renew(const std::string& id, const VorlanTime& termination) {
  osa::MutexAutoLock lock(&impl_->lock_);
  const auto found = impl_->subscriptions_.find(id);
  if (found == impl_->subscriptions_.end())
    throw osa::Exception("Unknown subscription id %s", id.c_str());
  found->second->SetTermination(termination);
}

bool SubscriptionManagerImp::Unsubscribe(const std::string& id) {
  osa::MutexAutoLock lock(&impl_->lock_);
  return impl_->subscriptions_.erase(id) > 0;
}

bool SubscriptionManagerImp::Synchronize(const std::string& id) {
  osa::MutexAutoLock lock(&impl_->lock_);
  if (impl_->subscriptions_.count(id) == 0)
    return false;
  impl_->QueueEventsJob(id);
  return true;
}

void SubscriptionManagerImp::PullMessagesAsync(const std::string& id, unsigned message_limit,
                                               const Duration& timeout,
                                               IMessageListConsumer* request,
                                               osa::TcpSocket* socket) {
  std::unique_ptr<IMessageListConsumer> owned(request);
  osa::MutexAutoLock lock(&impl_->lock_);
  const auto found = impl_->subscriptions_.find(id);
  if (found == impl_->subscriptions_.end())
    throw osa::Exception("No subscription");
  found->second->PullMessagesAsync(std::move(owned), timeout, message_limit, socket);
}

void SubscriptionManagerImp::Expire() {
  osa::MutexAutoLock lock(&impl_->lock_);
  const VorlanTime now = impl_->env_->Now();
  for (auto it = impl_->subscriptions_.begin(); it != impl_->subscriptions_.end();) {
    if (it->second->IsExpired(now)) {
      it = impl_->subscriptions_.erase(it);
    } else {
      ++it;
    }
  }
}

int SubscriptionManagerImp::GetSubscriptionCount() const {
  osa::MutexAutoLock lock(&impl_->lock_);
  return static_cast<int>(impl_->subscriptions_.size());
}

const Duration& SubscriptionManagerImp::GetMaxPullPointTimeout() const {
  return impl_->max_pull_point_timeout_;
}

const Duration& SubscriptionManagerImp::GetMaxSubscribeTimeout() const {
  return impl_->max_subscribe_timeout_;
}

const Duration& SubscriptionManagerImp::GetNotifyConnectTimeout() const {
  return impl_->notify_connect_timeout_;
}

int SubscriptionManagerImp::GetMaxSubscriptions() const {
  return impl_->max_subscriptions_;
}

int SubscriptionManagerImp::GetMaxMessages() const {
  return g_queue_bound.load();
}

std::string SubscriptionManagerImp::GetEventingServicesEndpoint(SoapContext& ctx) const {
  return ctx.getSchemeAndHost() + kEndpointPath;
}

wsa5__EndpointReferenceType* SubscriptionManagerImp::CreateReference(SoapContext& ctx,
                                                                     const std::string& id) const {
  auto* reference = soap_new_wsa5__EndpointReferenceType(ctx.getSoap());
  auto* parameters = soap_new_wsa5__ReferenceParametersType(ctx.getSoap());
  if (reference == nullptr || parameters == nullptr)
    throw std::bad_alloc();
  reference->Address = ctx.new_string(GetEventingServicesEndpoint(ctx) + "?id=" + id);
  soap_dom_element* element = ctx.CreateNewArray(&parameters->__any, &parameters->__size, 1);
  soap_dom_attribute* declaration = nullptr;
  ctx.CreateNew(&declaration);
  if (element == nullptr || declaration == nullptr)
    throw std::bad_alloc();
  element->name = ctx.new_string(std::string(kIdPrefix) + ":SubscriptionId");
  element->text = ctx.new_string(id);
  declaration->name = ctx.new_string(std::string("xmlns:") + kIdPrefix);
  declaration->text = ctx.new_string(impl_->id_namespace_);
  element->atts = declaration;
  reference->ReferenceParameters = parameters;
  return reference;
}

void SubscriptionManagerImp::RegisterPropertyEventsHandler(IPropertyEventsHandler* handler) {
  osa::MutexAutoLock lock(&impl_->lock_);
  impl_->handlers_.insert(handler);
}

void SubscriptionManagerImp::UnregisterPropertyEventsHandler(IPropertyEventsHandler* handler) {
  osa::MutexAutoLock lock(&impl_->lock_);
  impl_->handlers_.erase(handler);
}

void SubscriptionManagerImp::OnMessage(const Message& message) {
  impl_->OnMessageList(std::vector<Message>{message});
}

void SubscriptionManagerImp::OnMessageList(const std::vector<Message>& messages) {
  impl_->OnMessageList(messages);
}

namespace {

IVorlanService* Spawn(VorlanEnv* env) {
  return new SubscriptionManagerImp(env);
}

const ImpRegistration<SubscriptionManagerImp> kRegistration(&Spawn);

}  // namespace

}  // namespace tavik::vorlan::onvif::eventing
