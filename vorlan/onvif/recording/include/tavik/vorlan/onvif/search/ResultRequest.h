#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "soapStub.h"
#include "tavik/vorlan/VorlanTime.h"

struct soap;

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::osa {
class Mutex;
}  // namespace tavik::osa

namespace tavik::vorlan {

class Duration;
class SoapContext;
class VorlanEnv;

namespace onvif::eventing {
class Message;
}  // namespace onvif::eventing

namespace onvif::search {

// One result of a search job.
struct Result {
  std::string recordingToken;
  std::string trackToken;  // empty for recording-state results
  VorlanTime time;         // the epoch when not set
  bool startState = false;
  std::shared_ptr<eventing::Message> message;  // event results only
};

// A client's request for the results of a search job, answered later on the
// client's own connection: the request holds a duplicate of the connection's
// runtime context, collects results until it holds its block or its
// deadline (at most 55 s) has passed or the job completes, and then writes
// the reply of its kind and closes the connection.
//
// Thread-safe: the job that holds it completes it on whichever thread it
// decides (the SOAP thread, the search initiator's event thread or the main
// loop); the request lock guards the queue (job lock before request lock).
// Writing to a client that has gone costs nothing: the transport sends
// without SIGPIPE, the connection is closed either way.
class ResultRequest {
 public:
  static constexpr int kMaxWaitSeconds = 55;

  // Duplicates `request`'s context; throws tavik::osa::Exception when that
  // fails.
  ResultRequest(VorlanEnv* env, struct soap* request);
  virtual ~ResultRequest();
  ResultRequest(const ResultRequest&) = delete;
  ResultRequest& operator=(const ResultRequest&) = delete;

  // Writes the reply with every held result and `state`, then closes the
  // connection. Never throws: a reply that cannot be built is a Receiver
  // fault.
  virtual void complete(tt__SearchState state) = 0;

  // 0: no count limit.
  void setBlockNumResults(std::uint32_t n);
  // Longer than 55 s is cut to 55 s (the caller's value too); the deadline
  // becomes now + the duration.
  void setBlockWaitTime(Duration& wait);
  bool isReadyForCompletion();
  void addResult(const Result& result);
  std::size_t numResults() const;

 protected:
  struct Body;
  // Builds the reply under the request lock with `create`, then writes it
  // as the generated service code writes a reply and closes the socket.
  void Answer(const std::function<Body(SoapContext&)>& create);
  std::deque<Result> TakeResults();

  VorlanEnv* env_;
  core::Logger* logger_;
  struct soap* copy_;
  std::unique_ptr<osa::Mutex> lock_;
  std::deque<Result> results_;  // Guarded by lock_.
  std::uint32_t block_ = 0;
  VorlanTime deadline_;
};

class RecordingResultRequest : public ResultRequest {
 public:
  using ResultRequest::ResultRequest;
  void complete(tt__SearchState state) override;
  _Search__GetRecordingSearchResultsResponse* _createResponse(SoapContext& ctx,
                                                              tt__SearchState state);
};

class MetadataResultRequest : public ResultRequest {
 public:
  using ResultRequest::ResultRequest;
  void complete(tt__SearchState state) override;
  _Search__GetMetadataSearchResultsResponse* _createResponse(SoapContext& ctx,
                                                             tt__SearchState state);
};

class EventResultRequest : public ResultRequest {
 public:
  using ResultRequest::ResultRequest;
  void complete(tt__SearchState state) override;
  _Search__GetEventSearchResultsResponse* _createResponse(SoapContext& ctx, tt__SearchState state);
};

}  // namespace onvif::search
}  // namespace tavik::vorlan
