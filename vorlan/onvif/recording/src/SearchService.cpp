// The ONVIF search service: what the one recording holds, and searches over
// it as jobs whose result lists are answered later on the client's own
// connection. PTZ position search is not supported.

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ServiceOperation.h"
#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/RecordingControlImp.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/onvif/eventing/Filter.h"
#include "tavik/vorlan/onvif/eventing/FilterParser.h"
#include "tavik/vorlan/onvif/search/RecordingInfoImp.h"
#include "tavik/vorlan/onvif/search/RecordingSearchImp.h"
#include "tavik/vorlan/onvif/search/ResultRequest.h"
#include "tavik/vorlan/onvif/search/SearchJobInfo.h"

namespace tavik::vorlan::onvif::search {

namespace {

using core::Logger;
using recording::Missing;
using recording::New;
using recording::Require;

constexpr const char* kNamespace = "Search";
constexpr const char* kPermission = "{28584e89-45c8-4e0b-aea7-3460ab5a8255}";

template <class Body>
int Run(struct soap* soap, const char* operation, Body&& body) {
  return recording::RunServiceOperation(soap, kNamespace, operation, std::forward<Body>(body));
}

RecordingInfoImp& Info(SoapContext& ctx) {
  return RecordingInfoImp::Get(ctx.getEnv());
}

RecordingSearchImp& Searches(SoapContext& ctx) {
  return RecordingSearchImp::Get(ctx.getEnv());
}

std::string RecordingToken(SoapContext& ctx) {
  return RecordingControlImp::Get(ctx.getEnv()).getRecordingToken();
}

// A search token as an unsigned 32-bit number reads: an optional sign, then
// decimal digits only; a minus sign gives the two's complement. Empty
// without a number.
std::optional<std::uint32_t> ReadSearchToken(const char* text) {
  std::string digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.erase(0, 1);
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  errno = 0;
  const unsigned long long value = std::strtoull(digits.c_str(), nullptr, 10);
  if (errno == ERANGE || value > UINT32_MAX)
    return std::nullopt;
  const auto number = static_cast<std::uint32_t>(value);
  return negative ? static_cast<std::uint32_t>(0u - number) : number;
}

// The job number of an existing job; the bad-search-token fault otherwise.
std::uint32_t ExistingJob(SoapContext& ctx, const char* token) {
  const std::optional<std::uint32_t> id = ReadSearchToken(token);
  if (!id || !Searches(ctx).searchJobExists(*id))
    throw Fault::Generate(Fault::InvalidSearchToken);
  return *id;
}

char* TokenText(SoapContext& ctx, int job) {
  return ctx.new_string(std::to_string(static_cast<std::uint32_t>(job)));
}

// The time of a request: the plain int the text constructor throws for a
// malformed text travels on to the operation's mapping.
VorlanTime ReadTime(const char* text) {
  return VorlanTime(std::string(text));
}

Duration ReadDuration(const char* text) {
  return Duration(std::string(text));
}

// Start and end of a search: the end is now when the request has none.
struct Span {
  VorlanTime start;
  VorlanTime end;
  Duration keep_alive;
};

Span ReadSpan(SoapContext& ctx, const char* start, const char* end, const char* keep_alive) {
  Span span{ReadTime(start), end != nullptr ? ReadTime(end) : ctx.getEnv()->Now(),
            ReadDuration(keep_alive)};
  return span;
}

// The result operations' shared course: the job of `Job` (or a no-op job),
// the request's counts and wait, and the hand-over. Returns kAnswerLater.
// `kind` names the job class in the mismatch warning ("an event search").
template <class Job, class Request, class Call>
int HandOverResults(struct soap* soap, Logger* logger, Call* request, const char* kind,
                    const char* function) {
  OnvifSoapContext ctx(soap, kNamespace, kPermission);
  Require(request);
  Require(request->SearchToken);
  RecordingSearchImp& searches = Searches(ctx);
  const std::uint32_t id = ExistingJob(ctx, request->SearchToken);
  std::shared_ptr<SearchJobInfo> job = searches.getSearchJobInfo(id, true);
  if (std::dynamic_pointer_cast<Job>(job) == nullptr) {
    job = searches.getSearchJobInfo(id, true);
    if (std::dynamic_pointer_cast<NoOpSearchJobInfo>(job) == nullptr) {
      logger->Warning("Search job %d exists, but isn't %s", static_cast<int>(id), kind);
      throw Fault::Generate(Fault::InvalidSearchToken);
    }
  }
  auto results = std::make_unique<Request>(ctx.getEnv(), soap);
  if (request->MinResults != nullptr)
    results->setBlockNumResults(static_cast<std::uint32_t>(*request->MinResults));
  if (request->MaxResults != nullptr)
    results->setBlockNumResults(static_cast<std::uint32_t>(*request->MaxResults));
  if (request->WaitTime != nullptr) {
    try {
      Duration wait = ReadDuration(request->WaitTime);
      results->setBlockWaitTime(wait);
    } catch (int) {
      logger->Warning("In %s, Could not parse WaitTime '%s'", function, request->WaitTime);
      throw Fault::Generate(Fault::InvalidArgs);
    }
  }
  job->setResultRequest(std::move(results));
  return kAnswerLater;
}

}  // namespace

}  // namespace tavik::vorlan::onvif::search

using namespace tavik::vorlan;
using namespace tavik::vorlan::onvif::search;
using tavik::core::Logger;
using tavik::vorlan::onvif::OnvifSoapContext;
using tavik::vorlan::recording::Missing;
using tavik::vorlan::recording::New;
using tavik::vorlan::recording::Require;

int __Search__GetServiceCapabilities(struct soap* soap, _Search__GetServiceCapabilities*,
                                     _Search__GetServiceCapabilitiesResponse* response) {
  return Run(soap, "GetServiceCapabilities", [&] {
    OnvifSoapContext ctx(soap, kNamespace);
    Require(response);
    auto* capabilities = New<Search__Capabilities>(ctx);
    capabilities->MetadataSearch = New<bool>(ctx);
    *capabilities->MetadataSearch = false;
    capabilities->GeneralStartEvents = New<bool>(ctx);
    *capabilities->GeneralStartEvents = true;
    response->Capabilities = capabilities;
  });
}

int __Search__GetRecordingSummary(struct soap* soap, _Search__GetRecordingSummary* request,
                                  _Search__GetRecordingSummaryResponse* response) {
  return Run(soap, "GetRecordingCapabilities", [&] {
    OnvifSoapContext ctx(soap, kNamespace, kPermission);
    Require(request);
    const VorlanTimeRange times = Info(ctx).getRecordingTimes();
    auto* summary = New<tt__RecordingSummary>(ctx);
    summary->DataFrom = ctx.new_string(times.start.ToXsd(true));
    summary->DataUntil = ctx.new_string(times.end.ToXsd(true));
    summary->NumberRecordings = 1;
    response->Summary = summary;
  });
}

int __Search__GetRecordingInformation(struct soap* soap, _Search__GetRecordingInformation* request,
                                      _Search__GetRecordingInformationResponse* response) {
  return Run(soap, "GetRecordingInformation", [&] {
    OnvifSoapContext ctx(soap, kNamespace, kPermission);
    Require(request);
    Require(request->RecordingToken);
    if (RecordingToken(ctx) != request->RecordingToken)
      throw Fault::Generate(Fault::InvalidRecordingToken);
    auto* information = New<tt__RecordingInformation>(ctx);
    Info(ctx).populateRecordingInformation(ctx, information);
    response->RecordingInformation = information;
  });
}

int __Search__GetMediaAttributes(struct soap* soap, _Search__GetMediaAttributes* request,
                                 _Search__GetMediaAttributesResponse* response) {
  return Run(soap, "GetMediaAttributes", [&] {
    OnvifSoapContext ctx(soap, kNamespace, kPermission);
    Require(request);
    Require(request->RecordingTokens);
    Require(request->Time);
    if (request->__sizeRecordingTokens == 0)
      throw Missing();
    const std::string token = RecordingToken(ctx);
    if (request->__sizeRecordingTokens != 1 || request->RecordingTokens[0] == nullptr ||
        token != request->RecordingTokens[0])
      throw Fault::Generate(Fault::InvalidRecordingToken);

    RecordingInfoImp& info = Info(ctx);
    const std::vector<recording::Track> tracks = info.getTracksWithData();
    auto* attributes = New<tt__MediaAttributes>(ctx);
    attributes->RecordingToken = ctx.new_string(token);
    attributes->__sizeTrackAttributes = static_cast<int>(tracks.size());
    attributes->TrackAttributes = New<tt__TrackAttributes>(ctx, tracks.size());
    const VorlanTime epoch;
    VorlanTime from;
    VorlanTime until;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      const recording::Track& track = tracks[i];
      tt__TrackAttributes& out = attributes->TrackAttributes[i];
      out.TrackInformation = New<tt__TrackInformation>(ctx);
      info.populateTrackInformation(&ctx, out.TrackInformation, track);
      VorlanTime at = ReadTime(request->Time);
      std::optional<VorlanTime> valid_until;
      if (track.type == tt__TrackType__Video) {
        const VideoTrackAttributes video = info.getVideoAttributes(at);
        auto* record = New<tt__VideoAttributes>(ctx);
        record->Bitrate = New<int>(ctx);
        *record->Bitrate = static_cast<int>(video.bitrate);
        record->Width = static_cast<int>(video.width);
        record->Height = static_cast<int>(video.height);
        record->Encoding = video.encoding;
        record->Framerate = static_cast<float>(video.framerate);
        out.VideoAttributes = record;
        if (from < video.valid.start)
          from = video.valid.start;
        valid_until = video.valid.end;
      } else if (track.type == tt__TrackType__Audio) {
        const AudioTrackAttributes audio = info.getAudioAttributes(at);
        auto* record = New<tt__AudioAttributes>(ctx);
        record->Bitrate = New<int>(ctx);
        *record->Bitrate = static_cast<int>(audio.bitrate);
        record->Encoding = audio.encoding;
        record->Samplerate = static_cast<int>(audio.samplerate);
        out.AudioAttributes = record;
        if (!(audio.valid.start < from))
          from = audio.valid.start;
        valid_until = audio.valid.end;
      } else if (track.type == tt__TrackType__Metadata) {
        auto* record = New<tt__MetadataAttributes>(ctx);
        record->PtzSpaces = ctx.new_string("");
        out.MetadataAttributes = record;
      }
      if (valid_until && (*valid_until < until || until == epoch))
        until = *valid_until;
    }
    attributes->From = ctx.new_string(from.ToXsd(true));
    attributes->Until = ctx.new_string(until.ToXsd(true));
    response->__sizeMediaAttributes = 1;
    response->MediaAttributes = attributes;
  });
}

int __Search__FindRecordings(struct soap* soap, _Search__FindRecordings* request,
                             _Search__FindRecordingsResponse* response) {
  return Run(soap, "FindRecordings", [&] {
    OnvifSoapContext ctx(soap, kNamespace, kPermission);
    Require(request);
    Require(request->Scope);
    Require(request->KeepAliveTime);
    int job = 0;
    try {
      const Duration keep_alive = ReadDuration(request->KeepAliveTime);
      RecordingSearchImp& searches = Searches(ctx);
      job = searches.searchScopeMatches(ctx, request->Scope)
                ? searches.createRecordingSearchJob(
                      keep_alive, request->MaxMatches != nullptr ? *request->MaxMatches : -1)
                : searches.createNoOpSearchJob(keep_alive);
    } catch (int) {
      throw Fault::Generate(Fault::InvalidArgs);
    }
    response->SearchToken = TokenText(ctx, job);
  });
}

int __Search__FindEvents(struct soap* soap, _Search__FindEvents* request,
                         _Search__FindEventsResponse* response) {
  return Run(soap, "FindEvents", [&] {
    OnvifSoapContext ctx(soap, kNamespace, kPermission);
    Require(request);
    Require(request->StartPoint);
    Require(request->Scope);
    Require(request->SearchFilter);
    Require(request->KeepAliveTime);
    int job = 0;
    try {
      const Span span =
          ReadSpan(ctx, request->StartPoint, request->EndPoint, request->KeepAliveTime);
      RecordingSearchImp& searches = Searches(ctx);
      if (searches.searchScopeMatches(ctx, request->Scope)) {
        std::unique_ptr<onvif::eventing::Filter> filter;
        if (request->SearchFilter->__size >= 1) {
          try {
            filter = onvif::eventing::FilterParser(ctx, request->SearchFilter).CreateFilter();
          } catch (...) {
            throw Fault::Generate(Fault::InvalidArgVal);
          }
        }
        job = searches.createEventSearchJob(
            span.start, span.end, std::move(filter),
            request->IncludeStartState != nullptr && *request->IncludeStartState, span.keep_alive,
            request->MaxMatches != nullptr ? *request->MaxMatches : -1);
      } else {
        job = searches.createNoOpSearchJob(span.keep_alive);
      }
    } catch (int) {
      throw Fault::Generate(Fault::InvalidArgVal);
    }
    response->SearchToken = TokenText(ctx, job);
  });
}

int __Search__FindMetadata(struct soap* soap, _Search__FindMetadata* request,
                           _Search__FindMetadataResponse* response) {
  return Run(soap, "FindMetadata", [&](Logger* logger) {
    OnvifSoapContext ctx(soap, kNamespace, kPermission);
    Require(request);
    Require(request->StartPoint);
    Require(request->Scope);
    Require(request->MetadataFilter);
    Require(request->MetadataFilter->MetadataStreamFilter);
    Require(request->KeepAliveTime);
    int job = 0;
    try {
      const Span span =
          ReadSpan(ctx, request->StartPoint, request->EndPoint, request->KeepAliveTime);
      RecordingSearchImp& searches = Searches(ctx);
      if (searches.searchScopeMatches(ctx, request->Scope)) {
        job = searches.createMetadataSearchJob(
            span.start, span.end, request->MetadataFilter->MetadataStreamFilter, span.keep_alive,
            request->MaxMatches != nullptr ? *request->MaxMatches : -1);
      } else {
        logger->Debug("Search scope didn't match, creating noop metadata job");
        job = searches.createNoOpSearchJob(span.keep_alive);
      }
    } catch (int) {
      throw Fault::Generate(Fault::InvalidArgs);
    }
    response->SearchToken = TokenText(ctx, job);
  });
}

int __Search__GetRecordingSearchResults(struct soap* soap,
                                        _Search__GetRecordingSearchResults* request,
                                        _Search__GetRecordingSearchResultsResponse*) {
  return Run(soap, "GetRecordingSearchResults", [&](Logger* logger) {
    return HandOverResults<RecordingSearchJobInfo, RecordingResultRequest>(
        soap, logger, request, "a recording search", "__Search__GetRecordingSearchResults");
  });
}

int __Search__GetEventSearchResults(struct soap* soap, _Search__GetEventSearchResults* request,
                                    _Search__GetEventSearchResultsResponse*) {
  return Run(soap, "GetEventSearchResults", [&](Logger* logger) {
    return HandOverResults<EventSearchJobInfo, EventResultRequest>(
        soap, logger, request, "an event search", "__Search__GetEventSearchResults");
  });
}

int __Search__GetMetadataSearchResults(struct soap* soap,
                                       _Search__GetMetadataSearchResults* request,
                                       _Search__GetMetadataSearchResultsResponse*) {
  return Run(soap, "GetMetadataSearchResults", [&](Logger* logger) {
    return HandOverResults<MetadataSearchJobInfo, MetadataResultRequest>(
        soap, logger, request, "a metadata search", "__Search__GetMetadataSearchResults");
  });
}

int __Search__FindPTZPosition(struct soap* soap, _Search__FindPTZPosition* request,
                              _Search__FindPTZPositionResponse*) {
  return Run(soap, "FindPTZPosition", [&] {
    OnvifSoapContext ctx(soap, kNamespace, kPermission);
    Require(request);
    throw Fault::Generate(Fault::ActionNotImplemented);
  });
}

int __Search__GetPTZPositionSearchResults(struct soap* soap,
                                          _Search__GetPTZPositionSearchResults* request,
                                          _Search__GetPTZPositionSearchResultsResponse*) {
  return Run(soap, "GetPTZPositionSearchResults", [&] {
    OnvifSoapContext ctx(soap, kNamespace, kPermission);
    Require(request);
    throw Fault::Generate(Fault::ActionNotImplemented);
  });
}

int __Search__GetSearchState(struct soap* soap, _Search__GetSearchState* request,
                             _Search__GetSearchStateResponse* response) {
  return Run(soap, "GetSearchState", [&] {
    OnvifSoapContext ctx(soap, kNamespace, kPermission);
    Require(request);
    Require(request->SearchToken);
    const std::uint32_t id = ExistingJob(ctx, request->SearchToken);
    const std::shared_ptr<SearchJobInfo> job = Searches(ctx).getSearchJobInfo(id, true);
    response->State = job != nullptr ? job->getState() : tt__SearchState__Unknown;
  });
}

int __Search__EndSearch(struct soap* soap, _Search__EndSearch* request,
                        _Search__EndSearchResponse* response) {
  return Run(soap, "EndSearch", [&] {
    OnvifSoapContext ctx(soap, kNamespace, kPermission);
    Require(request);
    Require(request->SearchToken);
    const std::uint32_t id = ExistingJob(ctx, request->SearchToken);
    response->Endpoint = ctx.new_string(Searches(ctx).endSearch(id).ToXsd(true));
  });
}

namespace {

const bool kRegistered = [] {
  struct Operation {
    const char* name;
    SoapHandler handler;
  };
#define VORLAN_SEARCH_OP(op) \
  { #op, &soap_serve___Search__##op }
  const Operation kOperations[] = {
      VORLAN_SEARCH_OP(GetServiceCapabilities),
      VORLAN_SEARCH_OP(GetRecordingSummary),
      VORLAN_SEARCH_OP(GetRecordingInformation),
      VORLAN_SEARCH_OP(GetMediaAttributes),
      VORLAN_SEARCH_OP(FindRecordings),
      VORLAN_SEARCH_OP(GetRecordingSearchResults),
      VORLAN_SEARCH_OP(FindEvents),
      VORLAN_SEARCH_OP(GetEventSearchResults),
      VORLAN_SEARCH_OP(FindPTZPosition),
      VORLAN_SEARCH_OP(GetPTZPositionSearchResults),
      VORLAN_SEARCH_OP(GetSearchState),
      VORLAN_SEARCH_OP(EndSearch),
      VORLAN_SEARCH_OP(FindMetadata),
      VORLAN_SEARCH_OP(GetMetadataSearchResults),
  };
#undef VORLAN_SEARCH_OP
  bool all = true;
  for (const auto& op : kOperations)
    all = RegisterSoapOperation("Search", op.name, op.handler) && all;
  return all;
}();

}  // namespace
