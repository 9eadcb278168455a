#include "tavik/vorlan/onvif/eventing/PullMessagesAsync.h"

#include "soapH.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/SoapData.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/imp/SoapIO.h"
#include "tavik/vorlan/onvif/eventing/Message.h"
#include "tavik/vorlan/onvif/eventing/SubscriptionManagerImp.h"

namespace tavik::vorlan::onvif::eventing {

PullMessagesAsync::PullMessagesAsync(struct soap* request)
    : copy_(request ? SoapData(request).Duplicate() : nullptr) {
  if (!copy_)
    throw osa::Exception("PullMessagesAsync: can't duplicate the request");
}

PullMessagesAsync::~PullMessagesAsync() {
  imp::SoapIO::Destroy(copy_, false);
}

_Event__PullMessagesResponse* PullMessagesAsync::CreateResponse(
    SoapContext& ctx, const std::vector<Message>& messages, const VorlanTime& now,
    const VorlanTime& termination) {
  struct soap* soap = ctx.getSoap();
  wsa5__EndpointReferenceType* reference = nullptr;
  if (const char* id = SoapData(soap).GetSubscriptionId()) {
    if (SubscriptionManagerImp* manager = SubscriptionManagerImp::TrySummonFrom(ctx.getEnv()))
      reference = manager->CreateReference(ctx, id);
  }
  auto* response = soap_new__Event__PullMessagesResponse(soap);
  if (!response)
    throw std::bad_alloc();
  response->TerminationTime = ctx.new_string(termination.ToXsd(true));
  // A reply never shows a current time after its termination time.
  response->CurrentTime =
      now < termination ? ctx.new_string(now.ToXsd(true)) : response->TerminationTime;
  if (!messages.empty()) {
    response->wsnt__NotificationMessage =
        soap_new_wsnt__NotificationMessageHolderType(soap, static_cast<int>(messages.size()));
    if (!response->wsnt__NotificationMessage)
      throw std::bad_alloc();
    response->__sizeNotificationMessage = static_cast<int>(messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
      wsnt__NotificationMessageHolderType* holder = &response->wsnt__NotificationMessage[i];
      messages[i].ToNotificationMessage(ctx, holder);
      holder->SubscriptionReference = reference;
    }
  }
  return response;
}

void PullMessagesAsync::OnMessageList(const std::vector<Message>& messages, const VorlanTime& now,
                                      const VorlanTime& termination) {
  struct soap* soap = copy_;
  try {
    SoapContext ctx(soap);
    _Event__PullMessagesResponse* response = CreateResponse(ctx, messages, now, termination);
    soap->encodingStyle = nullptr;
    soap_serializeheader(soap);
    soap_serialize__Event__PullMessagesResponse(soap, response);
    auto body = [&]() {
      return soap_envelope_begin_out(soap) || soap_putheader(soap) || soap_body_begin_out(soap) ||
             soap_put__Event__PullMessagesResponse(soap, response, "Event:PullMessagesResponse",
                                                   "") ||
             soap_body_end_out(soap) || soap_envelope_end_out(soap);
    };
    if (soap_begin_count(soap) || ((soap->mode & SOAP_IO_LENGTH) && body()) ||
        soap_end_count(soap) || soap_response(soap, SOAP_OK) || body() || soap_end_send(soap)) {
      soap_send_fault(soap);
    }
  } catch (const std::exception&) {
    soap_receiver_fault(soap, "Failed to retrieve message", nullptr);
    soap_send_fault(soap);
  }
}

}  // namespace tavik::vorlan::onvif::eventing
