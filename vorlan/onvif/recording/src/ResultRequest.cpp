#include "tavik/vorlan/onvif/search/ResultRequest.h"

#include <exception>
#include <set>
#include <utility>

#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Mutex.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/SoapData.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/SoapIO.h"
#include "tavik/vorlan/onvif/eventing/Message.h"
#include "tavik/vorlan/onvif/search/RecordingInfoImp.h"

namespace tavik::vorlan::onvif::search {

struct ResultRequest::Body {
  std::function<void(struct soap*)> serialize;
  std::function<int(struct soap*)> put;
};

ResultRequest::ResultRequest(VorlanEnv* env, struct soap* request)
    : env_(env),
      logger_(core::Logger::GetLogger("SearchResultRequest")),
      copy_(request != nullptr ? SoapData(request).Duplicate() : nullptr),
      lock_(std::make_unique<osa::Mutex>("RequestResultList")),
      deadline_(env->Now() + Duration(kMaxWaitSeconds, 0)) {
  if (copy_ == nullptr)
    throw osa::Exception("Cannot duplicate the request of a search result request");
}

ResultRequest::~ResultRequest() {
  imp::SoapIO::Destroy(copy_, false);
}

void ResultRequest::setBlockNumResults(std::uint32_t n) {
  block_ = n;
}

void ResultRequest::setBlockWaitTime(Duration& wait) {
  const Duration limit(kMaxWaitSeconds, 0);
  if (limit < wait)
    wait = limit;
  deadline_ = env_->Now() + wait;
}

bool ResultRequest::isReadyForCompletion() {
  if (deadline_ < env_->Now()) {
    logger_->Debug("Request open too long, ready for completion");
    return true;
  }
  if (block_ == 0)
    return false;
  const std::size_t held = numResults();
  if (held < block_)
    return false;
  logger_->Debug("Request has %d results, which enough of %d", static_cast<int>(held),
                 static_cast<int>(block_));
  return true;
}

void ResultRequest::addResult(const Result& result) {
  osa::MutexAutoLock lock(lock_.get());
  results_.push_back(result);
}

std::size_t ResultRequest::numResults() const {
  osa::MutexAutoLock lock(lock_.get());
  return results_.size();
}

std::deque<Result> ResultRequest::TakeResults() {
  osa::MutexAutoLock lock(lock_.get());
  std::deque<Result> taken;
  taken.swap(results_);
  return taken;
}

void ResultRequest::Answer(const std::function<Body(SoapContext&)>& create) {
  struct soap* soap = copy_;
  try {
    SoapContext ctx(soap);
    Body body;
    {
      osa::MutexAutoLock lock(lock_.get());
      body = create(ctx);
    }
    soap->encodingStyle = nullptr;
    soap_serializeheader(soap);
    body.serialize(soap);
    auto write = [&]() {
      return soap_envelope_begin_out(soap) || soap_putheader(soap) || soap_body_begin_out(soap) ||
             body.put(soap) || soap_body_end_out(soap) || soap_envelope_end_out(soap);
    };
    if (soap_begin_count(soap) || ((soap->mode & SOAP_IO_LENGTH) && write()) ||
        soap_end_count(soap) || soap_response(soap, SOAP_OK) || write() || soap_end_send(soap))
      soap_send_fault(soap);
  } catch (const std::exception& e) {
    // The reply could not be built: the client hears a Receiver fault.
    logger_->Error("Search results could not be answered: %s", e.what());
    soap_receiver_fault(soap, e.what(), nullptr);
    soap_send_fault(soap);
  } catch (...) {
    logger_->Error("Search results could not be answered: %s", "unknown error");
    soap_receiver_fault(soap, "Unknown exception", nullptr);
    soap_send_fault(soap);
  }
  soap_closesock(soap);
}

template <class T>
static T* NewIn(SoapContext& ctx, std::size_t n = 1) {
  return static_cast<T*>(ctx.AllocInit(n * sizeof(T)));
}

_Search__GetRecordingSearchResultsResponse* RecordingResultRequest::_createResponse(
    SoapContext& ctx, tt__SearchState state) {
  auto* response = NewIn<_Search__GetRecordingSearchResultsResponse>(ctx);
  response->ResultList = NewIn<tt__FindRecordingResultList>(ctx);
  response->ResultList->SearchState = state;
  const std::deque<Result> results = TakeResults();
  if (!results.empty()) {
    // The camera holds one recording: each result is that recording.
    response->ResultList->RecordingInformation =
        NewIn<tt__RecordingInformation>(ctx, results.size());
    RecordingInfoImp& info = RecordingInfoImp::Get(env_);
    for (std::size_t i = 0; i < results.size(); ++i) {
      info.populateRecordingInformation(ctx, response->ResultList->RecordingInformation + i);
      ++response->ResultList->__sizeRecordingInformation;
    }
  }
  return response;
}

void RecordingResultRequest::complete(tt__SearchState state) {
  Answer([&](SoapContext& ctx) {
    _Search__GetRecordingSearchResultsResponse* r = _createResponse(ctx, state);
    return Body{
        [r](struct soap* s) { soap_serialize__Search__GetRecordingSearchResultsResponse(s, r); },
        [r](struct soap* s) {
          return soap_put__Search__GetRecordingSearchResultsResponse(
              s, r, "Search:GetRecordingSearchResultsResponse", "");
        }};
  });
}

_Search__GetMetadataSearchResultsResponse* MetadataResultRequest::_createResponse(
    SoapContext& ctx, tt__SearchState state) {
  auto* response = NewIn<_Search__GetMetadataSearchResultsResponse>(ctx);
  response->ResultList = NewIn<tt__FindMetadataResultList>(ctx);
  response->ResultList->SearchState = state;
  const std::deque<Result> results = TakeResults();
  if (!results.empty()) {
    response->ResultList->Result = NewIn<tt__FindMetadataResult>(ctx, results.size());
    for (const Result& result : results) {
      tt__FindMetadataResult& entry =
          response->ResultList->Result[response->ResultList->__sizeResult++];
      entry.RecordingToken = ctx.new_string(result.recordingToken);
      entry.TrackToken = ctx.new_string(result.trackToken);
      entry.Time = ctx.new_string(result.time.ToXsd(true));
    }
  }
  return response;
}

void MetadataResultRequest::complete(tt__SearchState state) {
  Answer([&](SoapContext& ctx) {
    _Search__GetMetadataSearchResultsResponse* r = _createResponse(ctx, state);
    return Body{
        [r](struct soap* s) { soap_serialize__Search__GetMetadataSearchResultsResponse(s, r); },
        [r](struct soap* s) {
          return soap_put__Search__GetMetadataSearchResultsResponse(
              s, r, "Search:GetMetadataSearchResultsResponse", "");
        }};
  });
}

_Search__GetEventSearchResultsResponse* EventResultRequest::_createResponse(SoapContext& ctx,
                                                                            tt__SearchState state) {
  auto* response = NewIn<_Search__GetEventSearchResultsResponse>(ctx);
  response->ResultList = NewIn<tt__FindEventResultList>(ctx);
  response->ResultList->SearchState = state;
  const std::deque<Result> results = TakeResults();
  if (!results.empty()) {
    response->ResultList->Result = NewIn<tt__FindEventResult>(ctx, results.size());
    for (const Result& result : results) {
      tt__FindEventResult& entry =
          response->ResultList->Result[response->ResultList->__sizeResult++];
      entry.RecordingToken = ctx.new_string(result.recordingToken);
      entry.TrackToken = ctx.new_string(result.trackToken);
      entry.Time = ctx.new_string(result.time.ToXsd(true));
      entry.Event = NewIn<wsnt__NotificationMessageHolderType>(ctx);
      if (result.message)
        result.message->ToNotificationMessage(ctx, entry.Event);
      else
        logger_->Error("Event not attached to event search result object");
      entry.StartStateEvent = result.startState;
    }
  }
  // Writing a notification message declares only its own namespaces on the
  // reply: the reply's element needs its service's again.
  ctx.SetNamespaces(std::set<std::string>{"Search", "tt", "ter", "wsnt"});
  return response;
}

void EventResultRequest::complete(tt__SearchState state) {
  Answer([&](SoapContext& ctx) {
    _Search__GetEventSearchResultsResponse* r = _createResponse(ctx, state);
    return Body{
        [r](struct soap* s) { soap_serialize__Search__GetEventSearchResultsResponse(s, r); },
        [r](struct soap* s) {
          return soap_put__Search__GetEventSearchResultsResponse(
              s, r, "Search:GetEventSearchResultsResponse", "");
        }};
  });
}

}  // namespace tavik::vorlan::onvif::search
