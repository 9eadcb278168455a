#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "soapH.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/onvif/eventing/Message.h"
#include "tavik/vorlan/onvif/eventing/NotifyAsync.h"
#include "tavik/vorlan/onvif/eventing/PullMessagesAsync.h"

namespace tavik::vorlan::onvif::eventing {
namespace {

// A runtime context of the test's own, ended with the test.
class Context {
 public:
  Context() : soap_(soap_new()) { soap_set_namespaces(soap_, namespaces); }
  ~Context() { End(); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  void End() {
    if (!soap_)
      return;
    soap_destroy(soap_);
    soap_end(soap_);
    soap_free(soap_);
    soap_ = nullptr;
  }
  struct soap* get() const {
    return soap_;
  }

 private:
  struct soap* soap_;
};

TEST(NotificationDeliveryTest, SendTimeoutCountsMicrosecondsAsNegativeUpToTheirLimit) {
  const struct {
    long long microseconds;
    int expected;
  } kCases[] = {
      {-5, 0},
      {0, 0},
      {1, -1},
      {500000, -500000},
      {2147483648LL, INT_MIN},
      {2147483649LL, 2147},
      {9000000000000000000LL, INT_MAX},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.microseconds);
    EXPECT_EQ(NotifyAsync::SendTimeout(c.microseconds), c.expected);
  }
}

TEST(NotificationDeliveryTest, PullResponseNeverShowsACurrentTimeAfterItsTermination) {
  const VorlanTime termination(1700000100L);
  const struct {
    long now;
    const char* current;
  } kCases[] = {
      {1700000099L, "2023-11-14T22:14:59.000000Z"},
      {1700000100L, "2023-11-14T22:15:00.000000Z"},
      {1700000200L, "2023-11-14T22:15:00.000000Z"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.now);
    Context request;
    SoapContext ctx(request.get());
    _Event__PullMessagesResponse* response =
        PullMessagesAsync::CreateResponse(ctx, {}, VorlanTime(c.now), termination);
    EXPECT_STREQ(response->TerminationTime, "2023-11-14T22:15:00.000000Z");
    EXPECT_STREQ(response->CurrentTime, c.current);
    EXPECT_EQ(response->__sizeNotificationMessage, 0);
  }
}

TEST(NotificationDeliveryTest, ReferenceCopiesOutliveTheirSource) {
  Context copy;
  wsa5__EndpointReferenceType* kept = nullptr;
  {
    Context source;
    SoapContext ctx(source.get());
    auto* reference = soap_new_wsa5__EndpointReferenceType(source.get());
    reference->Address = ctx.new_string("http://127.0.0.1:8/consumer");
    reference->ReferenceParameters = soap_new_wsa5__ReferenceParametersType(source.get());
    soap_dom_element* element = ctx.CreateNewArray(&reference->ReferenceParameters->__any,
                                                   &reference->ReferenceParameters->__size, 1);
    element->name = ctx.new_string("x:Key");
    element->text = ctx.new_string("k1");
    ctx.CreateNew(&element->atts);
    element->atts->name = ctx.new_string("xmlns:x");
    element->atts->text = ctx.new_string("urn:x");
    ctx.CreateNew(&element->elts);
    element->elts->name = ctx.new_string("x:Inner");
    element->elts->text = ctx.new_string("i1");
    kept = NotifyAsync::Duplicate(copy.get(), reference);
    source.End();
  }
  ASSERT_NE(kept, nullptr);
  EXPECT_STREQ(kept->Address, "http://127.0.0.1:8/consumer");
  ASSERT_NE(kept->ReferenceParameters, nullptr);
  ASSERT_EQ(kept->ReferenceParameters->__size, 1);
  const soap_dom_element& element = kept->ReferenceParameters->__any[0];
  EXPECT_STREQ(element.name, "x:Key");
  EXPECT_STREQ(element.text, "k1");
  ASSERT_NE(element.atts, nullptr);
  EXPECT_STREQ(element.atts->name, "xmlns:x");
  EXPECT_STREQ(element.atts->text, "urn:x");
  ASSERT_NE(element.elts, nullptr);
  EXPECT_STREQ(element.elts->name, "x:Inner");
  EXPECT_STREQ(element.elts->text, "i1");
  EXPECT_EQ(NotifyAsync::Duplicate(copy.get(), static_cast<wsa5__EndpointReferenceType*>(nullptr)),
            nullptr);
}

TEST(NotificationDeliveryTest, ConsumerWithoutContextReferenceOrAddressIsRefused) {
  Context request;
  wsa5__EndpointReferenceType no_address{};
  const struct {
    struct soap* soap;
    const wsa5__EndpointReferenceType* consumer;
    const char* message;
  } kCases[] = {
      {nullptr, &no_address, "Parameter soap was NULL"},
      {request.get(), nullptr, "Parameter consumerReference was NULL"},
      {request.get(), &no_address, "Parameter consumerReference->Address was NULL"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    try {
      NotifyAsync consumer(c.soap, c.consumer);
      ADD_FAILURE() << "accepted";
    } catch (const osa::Exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace tavik::vorlan::onvif::eventing
