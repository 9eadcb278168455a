// The subscription manager inside scripts/isolate, on a clock the test sets:
// the IPC broker program and an onvif_metadata_streamer target of this test
// that records what the metadata stream is handed; the delivery ends record
// what they are answered.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EventTestSupport.h"
#include "PeerProcesses.h"
#include "PythonPeer.h"
#include "TestBus.h"
#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/inet/TcpSocket.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/SoapData.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/imp/JobQueueManager.h"
#include "tavik/vorlan/imp/SoapIO.h"
#include "tavik/vorlan/onvif/eventing/Filter.h"
#include "tavik/vorlan/onvif/eventing/IMessageListConsumer.h"
#include "tavik/vorlan/onvif/eventing/IPropertyEventsHandler.h"
#include "tavik/vorlan/onvif/eventing/Message.h"
#include "tavik/vorlan/onvif/eventing/SubscriptionManagerImp.h"
#include "tavik/vorlan/onvif/eventing/TopicSet.h"
#include "tavik/vorlan/onvif/eventing/WsTopic.h"
#include "vmark/interfaces/broker_initiator.h"
#include "vmark/interfaces/onvif_metadata_streamer_target.h"

namespace tavik::vorlan::onvif::eventing {
namespace {

constexpr unsigned kStart = 1394187330;  // 2014-03-07T10:15:30Z
constexpr char kUsage[] = "tns1:Monitoring/ProcessorUsage";
constexpr char kLink[] = "tns1:Monitoring/LinkStatus";

// What the metadata stream is handed. While held, a text is answered only
// once Release is called: a stream that answers late.
class MetadataRecorder : public VmarkApiOnvifMetadataStreamerTargetImplBase {
 public:
  MetadataRecorder() : VmarkApiOnvifMetadataStreamerTargetImplBase(nullptr) {}
  vmark_core_status sendOnvifMetadataXml(const char* metadata) override {
    std::unique_lock<std::mutex> lock(mutex);
    texts.push_back(metadata);
    released.wait(lock, [this] { return !held; });
    return VMARK_CORE_STATUS_NO_ERROR;
  }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> lock(mutex);
    return texts;
  }
  void Hold() {
    std::lock_guard<std::mutex> lock(mutex);
    held = true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      held = false;
    }
    released.notify_all();
  }
  std::mutex mutex;
  std::condition_variable released;
  bool held = false;  // Guarded by mutex.
  std::vector<std::string> texts;
};

// One answer of a delivery end: the seconds of each message's time (the
// test numbers its messages that way) and the two times it was given.
struct Answer {
  std::vector<long> messages;
  VorlanTime now, termination;
};

// What the delivery ends of a test received and how many were destroyed.
struct Deliveries {
  std::vector<Answer> answers;
  int destroyed = 0;
};

class RecordingEnd : public IMessageListConsumer {
 public:
  explicit RecordingEnd(Deliveries* log) : log_(log) {}
  ~RecordingEnd() override { log_->destroyed++; }
  void OnMessageList(const std::vector<Message>& messages, const VorlanTime& now,
                     const VorlanTime& termination) override {
    Answer answer{{}, now, termination};
    for (const Message& m : messages)
      answer.messages.push_back(static_cast<long>(m.GetUtcTime().GetSeconds() - kStart));
    log_->answers.push_back(answer);
  }

 private:
  Deliveries* log_;
};

class StatesHandler : public IPropertyEventsHandler {
 public:
  explicit StatesHandler(std::vector<Message> states) : states_(std::move(states)) {}
  std::vector<Message> GetPropertyEvents() override { return states_; }

 private:
  std::vector<Message> states_;
};

// An event producer that, like those of the web service, hands the manager
// its current states while it is being made. `constructing` is set on entry.
class StatesProducerImp : public IVorlanService, public IPropertyEventsHandler {
 public:
  explicit StatesProducerImp(VorlanEnv* env) : manager_(SubscriptionManagerImp::SummonFrom(env)) {
    constructing = true;
    manager_.RegisterPropertyEventsHandler(this);
  }
  ~StatesProducerImp() override { manager_.UnregisterPropertyEventsHandler(this); }
  std::vector<Message> GetPropertyEvents() override { return {}; }
  static inline std::atomic<bool> constructing{false};

 private:
  SubscriptionManagerImp& manager_;
};

const ImpRegistration<StatesProducerImp> kStatesProducerRegistration(
    [](VorlanEnv* env) -> IVorlanService* { return new StatesProducerImp(env); });

class SubscriptionManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Isolated())
      return;
    broker_ = new vmark::test::BrokerProcess;
    broker_ready_ = broker_->Start(VMARK_BROKER_PROGRAM);
  }
  static void TearDownTestSuite() {
    delete broker_;
    broker_ = nullptr;
  }
  static bool Isolated() {
    const char* isolated = std::getenv("TAVIK_ISOLATED");
    return isolated != nullptr && std::string(isolated) == "1";
  }

  void SetUp() override {
    if (!Isolated())
      GTEST_SKIP() << "needs scripts/isolate";
    ASSERT_TRUE(broker_ready_);
    target_ = std::make_unique<VmarkApiOnvifMetadataStreamerTargetRun>("onvif_metadata_streamer",
                                                                       nullptr, metadata_);
    ASSERT_TRUE(TargetListed());
  }
  void TearDown() override {
    env_.reset();
    target_.reset();
  }

  // The environment with the settings of "ONVIF/Eventing" given as
  // key=value pairs.
  SubscriptionManagerImp& Start(
      const std::vector<std::pair<std::string, std::string>>& settings = {}) {
    core::IniFile ini;
    for (const auto& [key, value] : settings)
      ini.SetValue("ONVIF/Eventing", key, value);
    clock_ = new test::TestClock(kStart);
    env_ = std::make_unique<VorlanEnv>(ini, clock_);
    env_->ReplaceServiceRegistry(ServiceRegistry::getInst());
    for (const char* topic : {kUsage, kLink})
      env_->topicSet->Register(topic);
    return SubscriptionManagerImp::SummonFrom(env_.get());
  }

  // Message n of a topic: its time is kStart + n seconds.
  Message M(long n, const char* topic = kUsage) {
    Message message(env_.get(), WsTopic(topic, false, nullptr), VorlanTime(kStart + n));
    message.AddData("N", std::to_string(n));
    return message;
  }
  std::vector<Message> Ms(long from, long to, const char* topic = kUsage) {
    std::vector<Message> list;
    for (long n = from; n <= to; ++n)
      list.push_back(M(n, topic));
    return list;
  }

  // A filter that passes the one topic.
  std::unique_ptr<Filter> Only(const char* topic) {
    test::Request request;
    SoapContext ctx(request.get());
    auto filter = std::make_unique<Filter>();
    filter->AddFilterExpression(IFilterExpression::Create(
        ctx, "TopicExpression", IFilterExpression::ConcreteDialect(), topic));
    return filter;
  }
  static std::unique_ptr<Filter> All() { return std::make_unique<Filter>(); }

  void At(unsigned seconds_after_start) { clock_->Set(kStart + seconds_after_start); }
  VorlanTime T(unsigned seconds_after_start) const {
    return VorlanTime(static_cast<long>(kStart + seconds_after_start));
  }

  std::string Pull(SubscriptionManagerImp& manager, unsigned limit, int timeout_seconds) {
    Duration duration(-1.0);
    const std::string id = manager.CreatePullPointSubscription(All(), duration);
    manager.PullMessagesAsync(id, limit, Duration::FromSeconds(timeout_seconds),
                              new RecordingEnd(&log_), nullptr);
    return id;
  }

  static bool TargetListed() {
    void* broker = nullptr;
    if (vmark_api_broker_initiator_init(nullptr, &broker, 0, nullptr) != 0)
      return false;
    const bool found = tavik::testing::WaitUntil([&] {
      char** categories = nullptr;
      char** identifiers = nullptr;
      unsigned char** enabled = nullptr;
      if (vmark_api_broker_get_targets_send(broker, "broker", "onvif_metadata_streamer",
                                            &categories, &identifiers, &enabled) != 0)
        return false;
      const bool listed = identifiers != nullptr && identifiers[0] != nullptr;
      vmark_core_free_string_array(categories);
      vmark_core_free_string_array(identifiers);
      _vmark_core_free_array(enabled);
      return listed;
    });
    vmark_api_broker_initiator_deinit(broker);
    return found;
  }

  static inline vmark::test::BrokerProcess* broker_ = nullptr;
  static inline bool broker_ready_ = false;
  std::shared_ptr<MetadataRecorder> metadata_ = std::make_shared<MetadataRecorder>();
  std::unique_ptr<VmarkApiOnvifMetadataStreamerTargetRun> target_;
  test::TestClock* clock_ = nullptr;  // owned by env_
  // Before the environment: the manager's delivery ends report to them when
  // it goes.
  Deliveries log_;
  std::deque<Deliveries> more_logs_;
  std::unique_ptr<VorlanEnv> env_;

  Deliveries& NewLog() { return more_logs_.emplace_back(); }
};

std::string What(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST_F(SubscriptionManagerTest, LimitCountsPushAndPullTogether) {
  SubscriptionManagerImp& manager = Start({{"MaxSubscriptionCount", "3"}});
  EXPECT_EQ(manager.GetMaxSubscriptions(), 3);
  std::set<std::string> ids;
  Duration duration = Duration::FromSeconds(60);
  ids.insert(manager.Subscribe(All(), new RecordingEnd(&log_), duration));
  ids.insert(manager.CreatePullPointSubscription(All(), duration));
  ids.insert(manager.Subscribe(All(), new RecordingEnd(&log_), duration));
  EXPECT_EQ(ids.size(), 3u);
  const std::regex form("urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  for (const std::string& id : ids)
    EXPECT_TRUE(std::regex_match(id, form)) << id;
  // At the limit the new subscription and its consumer are destroyed.
  EXPECT_EQ(What([&] { manager.Subscribe(All(), new RecordingEnd(&log_), duration); }),
            "Reached limit of 3 subscriptions");
  EXPECT_EQ(log_.destroyed, 1);
  EXPECT_EQ(What([&] { manager.CreatePullPointSubscription(All(), duration); }),
            "Reached limit of 3 subscriptions");
  EXPECT_EQ(manager.GetSubscriptionCount(), 3);
  EXPECT_TRUE(manager.Unsubscribe(*ids.begin()));
  EXPECT_FALSE(manager.Unsubscribe(*ids.begin()));
  EXPECT_NO_THROW(manager.CreatePullPointSubscription(All(), duration));
}

TEST_F(SubscriptionManagerTest, DefaultLimitAndZeroLimit) {
  {
    SubscriptionManagerImp& manager = Start();
    Duration duration = Duration::FromSeconds(60);
    for (int i = 0; i < 25; ++i)
      manager.CreatePullPointSubscription(All(), duration);
    EXPECT_EQ(What([&] { manager.CreatePullPointSubscription(All(), duration); }),
              "Reached limit of 25 subscriptions");
    env_.reset();
  }
  SubscriptionManagerImp& manager = Start({{"MaxSubscriptionCount", "0"}});
  Duration duration = Duration::FromSeconds(60);
  EXPECT_EQ(What([&] { manager.CreatePullPointSubscription(All(), duration); }),
            "Reached limit of 0 subscriptions");
}

TEST_F(SubscriptionManagerTest, SettingsOfTheGroup) {
  // The queue bound is one for the process: known before the test.
  Start({{"PullPointQueueSize", "20"}});
  env_.reset();
  SubscriptionManagerImp& manager = Start({{"PullPointMaxTimeout.sec", "30"},
                                           {"SubscribeMaxTimeout.sec", "120"},
                                           {"NotifyConnectTimeout.msec", "250"},
                                           {"PullPointQueueSize", "0"}});
  EXPECT_EQ(manager.GetMaxPullPointTimeout(), Duration::FromSeconds(30));
  EXPECT_EQ(manager.GetMaxSubscribeTimeout(), Duration::FromSeconds(120));
  EXPECT_EQ(manager.GetNotifyConnectTimeout(), Duration::FromMilliseconds(250));
  EXPECT_EQ(manager.GetMaxMessages(), 20);
  env_.reset();
  EXPECT_EQ(Start({{"PullPointQueueSize", "-4"}}).GetMaxMessages(), 20);
  env_.reset();
  EXPECT_EQ(Start({{"PullPointQueueSize", "5"}}).GetMaxMessages(), 5);
  env_.reset();
  // One bound for the process: a later manager without the key keeps it.
  EXPECT_EQ(Start().GetMaxMessages(), 5);
  env_.reset();
  Start({{"PullPointQueueSize", "20"}});
  env_.reset();
  core::IniFile bad;
  bad.SetValue("ONVIF/Eventing", "MaxSubscriptionCount", "many");
  VorlanEnv env(bad, nullptr);
  env.ReplaceServiceRegistry(ServiceRegistry::getInst());
  EXPECT_THROW(SubscriptionManagerImp::SummonFrom(&env), std::exception);
  EXPECT_EQ(env.FindImpAs<SubscriptionManagerImp>(), nullptr);
}

TEST_F(SubscriptionManagerTest, PullPointQueueKeepsTheNewest) {
  SubscriptionManagerImp& manager = Start({{"PullPointQueueSize", "20"}});
  Duration duration = Duration::FromSeconds(60);
  const std::string id = manager.CreatePullPointSubscription(All(), duration);
  manager.OnMessageList(Ms(1, 30));
  manager.PullMessagesAsync(id, 100, Duration::FromSeconds(10), new RecordingEnd(&log_), nullptr);
  ASSERT_EQ(log_.answers.size(), 1u);
  EXPECT_EQ(log_.answers[0].messages, (std::vector<long>{11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                                         21, 22, 23, 24, 25, 26, 27, 28, 29, 30}));
  // Old content goes first when new messages come in.
  manager.OnMessageList(Ms(31, 45));
  manager.OnMessage(M(46));
  manager.OnMessageList(Ms(47, 52));
  manager.PullMessagesAsync(id, 100, Duration::FromSeconds(10), new RecordingEnd(&log_), nullptr);
  ASSERT_EQ(log_.answers.size(), 2u);
  EXPECT_EQ(log_.answers[1].messages.size(), 20u);
  EXPECT_EQ(log_.answers[1].messages.front(), 33);
  EXPECT_EQ(log_.answers[1].messages.back(), 52);
  EXPECT_EQ(log_.destroyed, 2);
}

TEST_F(SubscriptionManagerTest, PullsAnsweredFromTheQueueByNextPullAndByMessages) {
  SubscriptionManagerImp& manager = Start();
  Duration duration = Duration::FromSeconds(60);
  const std::string id = manager.CreatePullPointSubscription(All(), duration);
  manager.OnMessageList(Ms(1, 5));
  At(3);
  manager.PullMessagesAsync(id, 1, Duration::FromSeconds(10), new RecordingEnd(&log_), nullptr);
  ASSERT_EQ(log_.answers.size(), 1u);
  EXPECT_EQ(log_.answers[0].messages, std::vector<long>{1});
  EXPECT_EQ(log_.answers[0].now, T(3));
  // Each pull renews the keep-alive from now.
  EXPECT_EQ(log_.answers[0].termination, T(63));
  manager.PullMessagesAsync(id, 10, Duration::FromSeconds(10), new RecordingEnd(&log_), nullptr);
  EXPECT_EQ(log_.answers.back().messages, (std::vector<long>{2, 3, 4, 5}));
  // An empty queue: the pull waits; a second pull answers the first empty.
  manager.PullMessagesAsync(id, 10, Duration::FromSeconds(10), new RecordingEnd(&log_), nullptr);
  EXPECT_EQ(log_.answers.size(), 2u);
  manager.PullMessagesAsync(id, 2, Duration::FromSeconds(10), new RecordingEnd(&log_), nullptr);
  ASSERT_EQ(log_.answers.size(), 3u);
  EXPECT_TRUE(log_.answers[2].messages.empty());
  // The waiting one is answered by the next publication, up to its limit.
  At(4);
  manager.OnMessageList(Ms(6, 8));
  ASSERT_EQ(log_.answers.size(), 4u);
  EXPECT_EQ(log_.answers[3].messages, (std::vector<long>{6, 7}));
  EXPECT_EQ(log_.answers[3].now, T(4));
  EXPECT_EQ(log_.destroyed, 4);
  // A push subscription gets matched messages with epoch times.
  Deliveries& pushed = NewLog();
  manager.Subscribe(Only(kLink), new RecordingEnd(&pushed), duration);
  manager.OnMessageList({M(9), M(10, kLink), M(11), M(12, kLink)});
  ASSERT_EQ(pushed.answers.size(), 1u);
  EXPECT_EQ(pushed.answers[0].messages, (std::vector<long>{10, 12}));
  EXPECT_EQ(pushed.answers[0].now, VorlanTime());
  EXPECT_EQ(pushed.answers[0].termination, VorlanTime());
}

TEST_F(SubscriptionManagerTest, WaitingPullAnsweredAtItsDeadlineAndNothingWrittenBefore) {
  SubscriptionManagerImp& manager = Start();
  // The request's connection: nothing may reach it but the reply.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  osa::TcpSocket connection;
  connection.Connect("127.0.0.1", ntohs(address.sin_port), 5);
  pollfd peer{::accept(listener, nullptr, nullptr), POLLIN, 0};
  ASSERT_GE(peer.fd, 0);
  Duration duration = Duration::FromSeconds(600);
  const std::string id = manager.CreatePullPointSubscription(All(), duration);
  manager.PullMessagesAsync(id, 10, Duration::FromSeconds(90), new RecordingEnd(&log_),
                            &connection);
  for (unsigned tick : {0u, 40u, 41u, 80u, 81u, 89u}) {
    At(tick);
    manager.Expire();
    EXPECT_TRUE(log_.answers.empty()) << tick;
    EXPECT_EQ(::poll(&peer, 1, 0), 0) << "bytes on the connection at " << tick;
  }
  At(90);
  manager.Expire();
  ASSERT_EQ(log_.answers.size(), 1u);
  EXPECT_TRUE(log_.answers[0].messages.empty());
  EXPECT_EQ(log_.answers[0].now, T(90));
  EXPECT_EQ(manager.GetSubscriptionCount(), 1);
  ::close(peer.fd);
  ::close(listener);
}

TEST_F(SubscriptionManagerTest, PullBeyondTheTerminationMovesItPastTheDeadline) {
  SubscriptionManagerImp& manager = Start();
  Duration duration = Duration::FromSeconds(10);
  const std::string id = manager.CreatePullPointSubscription(All(), duration);
  At(2);
  manager.PullMessagesAsync(id, 10, Duration::FromSeconds(60), new RecordingEnd(&log_), nullptr);
  for (unsigned tick : {12u, 30u, 61u}) {
    At(tick);
    manager.Expire();
    EXPECT_EQ(manager.GetSubscriptionCount(), 1) << tick;
  }
  At(62);
  manager.Expire();
  ASSERT_EQ(log_.answers.size(), 1u);
  EXPECT_EQ(log_.answers[0].termination, T(63));
  EXPECT_EQ(manager.GetSubscriptionCount(), 1);
  At(63);
  manager.Expire();
  EXPECT_EQ(manager.GetSubscriptionCount(), 0);
}

TEST_F(SubscriptionManagerTest, DurationsExpiryRenewAndRemoval) {
  SubscriptionManagerImp& manager = Start();
  Duration zero = Duration::Zero();
  manager.CreatePullPointSubscription(All(), zero);
  EXPECT_EQ(manager.GetSubscriptionCount(), 1);
  manager.Expire();
  EXPECT_EQ(manager.GetSubscriptionCount(), 0);

  Duration negative = Duration::FromSeconds(-1);
  const std::string id = manager.Subscribe(All(), new RecordingEnd(&log_), negative);
  EXPECT_EQ(negative, Duration::FromSeconds(90));
  At(89);
  manager.Expire();
  EXPECT_EQ(manager.GetSubscriptionCount(), 1);
  manager.Renew(id, T(200));
  At(150);
  manager.Expire();
  EXPECT_EQ(manager.GetSubscriptionCount(), 1);
  At(200);
  manager.Expire();
  EXPECT_EQ(manager.GetSubscriptionCount(), 0);
  EXPECT_EQ(log_.destroyed, 1);

  EXPECT_EQ(What([&] { manager.Renew("urn:uuid:none", T(1)); }),
            "Unknown subscription id urn:uuid:none");
  EXPECT_EQ(What([&] {
              manager.PullMessagesAsync("urn:uuid:none", 1, Duration::FromSeconds(1),
                                        new RecordingEnd(&log_), nullptr);
            }),
            "No subscription");
  Duration minute = Duration::FromSeconds(60);
  const std::string push = manager.Subscribe(All(), new RecordingEnd(&log_), minute);
  EXPECT_EQ(What([&] {
              manager.PullMessagesAsync(push, 1, Duration::FromSeconds(1), new RecordingEnd(&log_),
                                        nullptr);
            }),
            "Not a PullPointSubscriber");
  EXPECT_EQ(log_.destroyed, 3);
  EXPECT_EQ(manager.GetSubscriptionCount(), 1);

  // Unsubscribing a pull point with a waiting request: never answered.
  const std::string pull = Pull(manager, 5, 60);
  EXPECT_TRUE(manager.Unsubscribe(pull));
  EXPECT_EQ(log_.destroyed, 4);
  EXPECT_TRUE(log_.answers.empty());
}

TEST_F(SubscriptionManagerTest, CurrentStatesFollowAsAJob) {
  SubscriptionManagerImp& manager = Start();
  imp::JobQueueManager& jobs = imp::JobQueueManager::SummonFrom(env_.get());
  Duration duration = Duration::FromSeconds(60);
  const std::string quiet = manager.CreatePullPointSubscription(All(), duration);
  EXPECT_TRUE(manager.Synchronize(quiet));
  EXPECT_FALSE(jobs.HasPendingJobs(imp::JobQueueManager::PostRequest));

  StatesHandler states({M(1), M(2, kLink)});
  manager.RegisterPropertyEventsHandler(&states);
  manager.RegisterPropertyEventsHandler(&states);
  const std::string all = manager.CreatePullPointSubscription(All(), duration);
  const std::string usage = manager.CreatePullPointSubscription(Only(kUsage), duration);
  Deliveries& pushed = NewLog();
  manager.Subscribe(Only(kLink), new RecordingEnd(&pushed), duration);
  const std::string gone = manager.CreatePullPointSubscription(All(), duration);
  EXPECT_TRUE(manager.Unsubscribe(gone));
  EXPECT_FALSE(manager.Synchronize(gone));
  EXPECT_EQ(jobs.JobDescriptions(imp::JobQueueManager::PostRequest).front(),
            "SendPropertyEvents " + all);
  EXPECT_EQ(jobs.JobDescriptions(imp::JobQueueManager::PostRequest).size(), 4u);
  jobs.ExecutePendingJobs(imp::JobQueueManager::PostRequest);
  ASSERT_EQ(pushed.answers.size(), 1u);
  EXPECT_EQ(pushed.answers[0].messages, std::vector<long>{2});
  for (const auto& [id, expected] : std::vector<std::pair<std::string, std::vector<long>>>{
           {all, {1, 2}}, {usage, {1}}, {quiet, {}}}) {
    manager.PullMessagesAsync(id, 10, Duration::Zero(), new RecordingEnd(&log_), nullptr);
    manager.Expire();
    ASSERT_FALSE(log_.answers.empty());
    EXPECT_EQ(log_.answers.back().messages, expected) << id;
  }
  // Synchronising queues the states again for that subscription alone.
  EXPECT_TRUE(manager.Synchronize(usage));
  jobs.ExecutePendingJobs(imp::JobQueueManager::PostRequest);
  manager.PullMessagesAsync(usage, 10, Duration::Zero(), new RecordingEnd(&log_), nullptr);
  EXPECT_EQ(log_.answers.back().messages, std::vector<long>{1});
  manager.UnregisterPropertyEventsHandler(&states);
  EXPECT_TRUE(manager.Synchronize(usage));
  EXPECT_FALSE(jobs.HasPendingJobs(imp::JobQueueManager::PostRequest));
}

TEST_F(SubscriptionManagerTest, EveryMessageReachesTheMetadataStream) {
  SubscriptionManagerImp& manager = Start();
  manager.OnMessageList({M(1), M(2, kLink)});
  manager.OnMessage(M(3));
  const std::vector<std::string> texts = metadata_->Texts();
  ASSERT_EQ(texts.size(), 3u);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(texts[i].find("xmlns:tt=\"http://www.onvif.org/ver10/schema\""), std::string::npos)
        << texts[i];
    EXPECT_NE(texts[i].find("Name=\"N\" Value=\"" + std::to_string(i + 1) + "\""),
              std::string::npos)
        << texts[i];
  }
  std::string declared = M(4).ToXml();
  EXPECT_NE(declared.find(" xmlns:tt=\"http://www.onvif.org/ver10/schema\""), std::string::npos);
}

TEST_F(SubscriptionManagerTest, AFilterThatFailsTakesNothingFromThatMessage) {
  SubscriptionManagerImp& manager = Start();
  test::Request request;
  SoapContext ctx(request.get());
  auto failing = std::make_unique<Filter>();
  failing->AddFilterExpression(
      IFilterExpression::Create(ctx, "MessageContent", "urn:d", "//nowhere:x"));
  Duration duration = Duration::FromSeconds(60);
  Deliveries& broken = NewLog();
  Deliveries& fine = NewLog();
  manager.Subscribe(std::move(failing), new RecordingEnd(&broken), duration);
  manager.Subscribe(All(), new RecordingEnd(&fine), duration);
  manager.Subscribe(All(), new RecordingEnd(&fine), duration);
  manager.OnMessageList({M(1), M(2)});
  EXPECT_TRUE(broken.answers.empty());
  ASSERT_EQ(fine.answers.size(), 2u);
  EXPECT_EQ(fine.answers[0].messages, (std::vector<long>{1, 2}));
  EXPECT_EQ(metadata_->Texts().size(), 2u);
}

// Removes another subscription when it is delivered to.
class UnsubscribingEnd : public IMessageListConsumer {
 public:
  UnsubscribingEnd(SubscriptionManagerImp* manager, const std::string* other, int* calls)
      : manager_(manager), other_(other), calls_(calls) {}
  void OnMessageList(const std::vector<Message>&, const VorlanTime&, const VorlanTime&) override {
    ++*calls_;
    manager_->Unsubscribe(*other_);
  }

 private:
  SubscriptionManagerImp* manager_;
  const std::string* other_;
  int* calls_;
};

TEST_F(SubscriptionManagerTest, ADeliveryEndMayRemoveAnotherSubscription) {
  SubscriptionManagerImp& manager = Start();
  Duration duration = Duration::FromSeconds(60);
  std::string ids[2];
  int calls = 0;
  ids[0] = manager.Subscribe(All(), new UnsubscribingEnd(&manager, &ids[1], &calls), duration);
  ids[1] = manager.Subscribe(All(), new UnsubscribingEnd(&manager, &ids[0], &calls), duration);
  manager.OnMessage(M(1));
  // The first in id order removes the second before its turn.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(manager.GetSubscriptionCount(), 1);
  EXPECT_EQ(metadata_->Texts().size(), 1u);
}

TEST_F(SubscriptionManagerTest, ReferenceAndEndpoint) {
  SubscriptionManagerImp& manager = Start();
  struct soap* soap = soap_new();
  soap_set_namespaces(soap, namespaces);
  SoapData(soap).SaveXHost("camera.local:8080");
  {
    SoapContext ctx(soap);
    EXPECT_EQ(manager.GetEventingServicesEndpoint(ctx),
              "http://camera.local:8080/onvif/eventing_service");
    wsa5__EndpointReferenceType* reference = manager.CreateReference(ctx, "urn:uuid:x-1");
    std::ostringstream out;
    soap->os = &out;
    ctx.SetNamespaces(std::set<std::string>{"wsa5"});
    if (soap_begin_send(soap) == SOAP_OK) {
      soap_out_wsa5__EndpointReferenceType(soap, "wsa5:SubscriptionReference", -1, reference,
                                           nullptr);
      soap_end_send(soap);
    }
    soap->os = nullptr;
    EXPECT_EQ(vorlan::test::RunPython(R"(
import sys, xml.etree.ElementTree as ET
r = ET.fromstring(sys.stdin.read())
A = '{http://www.w3.org/2005/08/addressing}'
print(r.find(A + 'Address').text)
params = list(r.find(A + 'ReferenceParameters'))
print(len(params), params[0].tag, params[0].text, r.find(A + 'Metadata'))
)",
                                      out.str()),
              "http://camera.local:8080/onvif/eventing_service?id=urn:uuid:x-1\n"
              "1 {urn:schemas-vantrel-com:addressing:1}SubscriptionId urn:uuid:x-1 None\n")
        << out.str();
  }
  SoapData(soap).Destroy();
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
}

TEST_F(SubscriptionManagerTest, AProducerMadeWhileTheMetadataStreamAnswersLateIsNotHeldUp) {
  SubscriptionManagerImp& manager = Start();
  env_->SummonImpAs<imp::SoapIO>();
  // A producer's messages are written for the metadata stream under the
  // manager's lock, each through the service's XML writer; the stream keeps
  // the first one unanswered.
  metadata_->Hold();
  std::atomic<bool> delivered{false};
  std::thread producer([&] {
    manager.OnMessageList(Ms(1, 2));
    delivered = true;
  });
  ASSERT_TRUE(tavik::testing::WaitUntil([&] { return metadata_->Texts().size() == 1; }));
  // Meanwhile another producer is being made on another thread, which waits
  // for the manager's lock to give its states; then the stream answers.
  StatesProducerImp::constructing = false;
  std::atomic<bool> made{false};
  std::thread maker([&] {
    env_->SummonImpAs<StatesProducerImp>();
    made = true;
  });
  ASSERT_TRUE(tavik::testing::WaitUntil([] { return StatesProducerImp::constructing.load(); }));
  metadata_->Release();
  // The second message is written while the producer is still being made.
  if (!tavik::testing::WaitUntil([&] { return delivered && made; })) {
    // Two threads that wait for each other cannot be ended: neither can
    // this process (the broker goes first).
    delete broker_;
    broker_ = nullptr;
    std::fprintf(stderr,
                 "FAILED: the delivery (%s) and the made producer (%s) wait for each other\n",
                 delivered ? "done" : "waiting", made ? "done" : "waiting");
    std::fflush(stdout);
    std::_Exit(1);
  }
  producer.join();
  maker.join();
  EXPECT_EQ(metadata_->Texts().size(), 2u);
}

TEST_F(SubscriptionManagerTest, SummonedOnceAndFoundWithoutSpawning) {
  core::IniFile ini;
  VorlanEnv env(ini, new test::TestClock(kStart));
  env.ReplaceServiceRegistry(ServiceRegistry::getInst());
  EXPECT_EQ(env.FindImpAs<SubscriptionManagerImp>(), nullptr);
  EXPECT_EQ(env.FindImpAs<SubscriptionManagerImp>(), nullptr);
  SubscriptionManagerImp* summoned = SubscriptionManagerImp::TrySummonFrom(&env);
  ASSERT_NE(summoned, nullptr);
  EXPECT_EQ(&SubscriptionManagerImp::SummonFrom(&env), summoned);
  EXPECT_EQ(env.FindImpAs<SubscriptionManagerImp>(), summoned);
}

TEST(SubscriptionManagerSummon, AnotherClassUnderItsTypeIsRefused) {
  struct Other : IVorlanService {};
  VorlanEnv env(core::IniFile(), nullptr);
  env.AddImp(TypeInfo::Of<SubscriptionManagerImp>(), new Other);
  try {
    SubscriptionManagerImp::SummonFrom(&env);
    ADD_FAILURE();
  } catch (const osa::Exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Invalid type registered for imp", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find("SubscriptionManagerImp"), std::string::npos) << e.what();
  }
  EXPECT_EQ(SubscriptionManagerImp::TrySummonFrom(&env), nullptr);
  EXPECT_EQ(env.FindImpAs<SubscriptionManagerImp>(), nullptr);
}

}  // namespace
}  // namespace tavik::vorlan::onvif::eventing
