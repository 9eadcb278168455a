#include "tavik/hadrel/HandlerRegistry.h"

#include <gtest/gtest.h>

#include "HadrelTestSupport.h"
#include "tavik/hadrel/EventSource.h"
#include "tavik/hadrel/handler/ExternEventHandler.h"
#include "tavik/hadrel/source/EventServerSource.h"
#include "tavik/osa/Exception.h"

namespace tavik::hadrel {
namespace {

using testing::LogRecorder;
using testing::RecordingHandler;

std::unique_ptr<EventHandler> MakeFirst(HadrelEnv*) {
  return std::make_unique<RecordingHandler>("first");
}
std::unique_ptr<EventHandler> MakeSecond(HadrelEnv*) {
  return std::make_unique<RecordingHandler>("second");
}

std::string NameOf(EventHandler* handler) {
  auto* recording = dynamic_cast<RecordingHandler*>(handler);
  if (recording == nullptr)
    return "";
  std::vector<std::string> order;
  recording->RecordOrderIn(&order);
  Event event(Event::Data{{"eventType", "x"}});
  recording->HandleEvent(event);
  return order.empty() ? "" : order[0];
}

TEST(HandlerRegistryTest, LaterRegistrationWinsAndNamesAreExact) {
  HandlerRegistry registry;
  registry.Register({"Email", &MakeFirst, 0});
  registry.Register({"Email", &MakeSecond, 0});
  registry.Register({"Always", &MakeFirst, 1});

  EXPECT_EQ(NameOf(registry.CreateHandlerByName("Email", nullptr).get()), "second");
  EXPECT_EQ(registry.CreateHandlerByName("email", nullptr), nullptr);
  EXPECT_EQ(registry.CreateHandlerByName("Email ", nullptr), nullptr);
  EXPECT_EQ(registry.CreateHandlerByName("", nullptr), nullptr);

  std::vector<std::string> names{"kept"};
  registry.GetNamesWithFlag(0, names);
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "Email", "Email"}));
  names.clear();
  registry.GetNamesWithFlag(1, names);
  EXPECT_EQ(names, std::vector<std::string>{"Always"});
}

TEST(HandlerRegistryTest, TheProgramsAlwaysOnHandlerIsExactlyExtern) {
  std::vector<std::string> names;
  HandlerRegistry::Instance().GetNamesWithFlag(1, names);
  EXPECT_EQ(names, std::vector<std::string>{"Extern"});
  auto handler = HandlerRegistry::Instance().CreateHandlerByName("Extern", nullptr);
  EXPECT_NE(dynamic_cast<handler::ExternEventHandler*>(handler.get()), nullptr);
  EXPECT_TRUE(handler->IsConfigured());
}

class TestSource : public EventSource {
 public:
  explicit TestSource(bool configured = true) : configured_(configured) {}
  bool IsConfigured() const override { return configured_; }
  void StartListening() override {}
  void StopListening() override {}
  std::string GetName() const override { return "EventSource{test}"; }

 private:
  bool configured_;
};

TEST(EventSourceTest, HandlersReceiveEveryEventInAttachmentOrderStamped) {
  std::vector<std::string> order;
  RecordingHandler a("A"), b("B"), c("C");
  for (auto* h : {&a, &b, &c})
    h->RecordOrderIn(&order);
  TestSource source;
  source.AddHandler(&a);
  source.AddHandler(&b, "System");  // the id is ignored outside the event server
  source.AddHandler(&c);
  Event first(Event::Data{{"eventType", "Door"}});
  Event second(Event::Data{{"eventType", "Alarm"}});
  source.FireEvent(first);
  source.FireEvent(second);
  EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C", "A", "B", "C"}));
  ASSERT_EQ(c.Events().size(), 2u);
  EXPECT_EQ(c.Events()[1].data.at("eventType"), "Alarm");
  EXPECT_EQ(c.Events()[1].data.count("Timestamp"), 1u);
  EXPECT_EQ(c.Events()[1].data.count("FormattedTime"), 1u);
}

TEST(EventSourceTest, AFailingOrFilteredHandlerDoesNotSilenceTheOthers) {
  LogRecorder log;
  std::vector<std::string> order;
  RecordingHandler filtered("filtered"), unconfigured("unconfigured", false), last("last");
  for (auto* h : {&filtered, &unconfigured, &last})
    h->RecordOrderIn(&order);
  filtered.Configure({{"EnabledTimes", "0-0"}});  // matches no time of day
  TestSource source;
  source.AddHandler(&filtered);
  source.AddHandler(&unconfigured);
  source.AddHandler(&last);
  Event event(Event::Data{{"eventType", "Door"}});
  EXPECT_NO_THROW(source.FireEvent(event));
  EXPECT_EQ(order, std::vector<std::string>{"last"});
  EXPECT_EQ(log.At(tavik::core::Logger::kError),
            std::vector<std::string>{"EventHandler: not configured"});
}

TEST(EventSourceTest, UnconfiguredSourceThrowsBeforeAnyHandlerAndEmptyListIsLogged) {
  RecordingHandler handler;
  TestSource unconfigured(false);
  unconfigured.AddHandler(&handler);
  Event event(Event::Data{{"eventType", "Door"}});
  try {
    unconfigured.FireEvent(event);
    FAIL() << "no exception";
  } catch (const tavik::osa::Exception& e) {
    EXPECT_STREQ(e.what(), "EventSource: not configured");
  }
  EXPECT_TRUE(handler.Events().empty());
  EXPECT_FALSE(event.GetData().count("Timestamp"));

  LogRecorder log;
  TestSource empty;
  empty.FireEvent(event);
  EXPECT_EQ(event.GetData().count("Timestamp"), 1u);
  EXPECT_TRUE(log.Contains("\tOn FireEvent _handlers list is empty"));
}

TEST(EventSourceTest, CreatesSourcesByExactTypeName) {
  LogRecorder log;
  auto server = CreateEventSource("server", nullptr);
  EXPECT_NE(dynamic_cast<source::EventServerSource*>(server.get()), nullptr);
  EXPECT_EQ(server->GetName(), "EventSource{server}");

  EXPECT_EQ(CreateEventSource("System", nullptr), nullptr);
  EXPECT_TRUE(log.At(tavik::core::Logger::kWarning).empty());

  EXPECT_EQ(CreateEventSource("timer", nullptr), nullptr);
  EXPECT_EQ(CreateEventSource("Server", nullptr), nullptr);
  EXPECT_EQ(
      log.At(tavik::core::Logger::kWarning),
      (std::vector<std::string>{"\tUnknown EventSource: timer", "\tUnknown EventSource: Server"}));
}

}  // namespace
}  // namespace tavik::hadrel
