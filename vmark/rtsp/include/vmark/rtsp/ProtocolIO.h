#pragma once

#include <memory>
#include <string>

#include "vmark/rtsp/InterleavedDataParser.h"
#include "vmark/rtsp/RequestDispatcher.h"
#include "vmark/rtsp/ResponseCode.h"
#include "vmark/rtsp/TcpServer.h"
#include "vmark/rtsp/TextProtocol.h"

namespace vmark::rtsp {

// The request processor of one RTSP connection: separates interleaved frames
// from requests, validates each request, dispatches it to the server's method
// tables (through the server's RequestDispatcher), follows the session the connection carries,
// completes the answer with CSeq and Date and writes it back. Used on the listener's strand only.
class ProtocolIO : public TcpServer::IncomingDataHandler,
                   public TextProtocolServer::RequestHandler {
 public:
  explicit ProtocolIO(RequestDispatcher* server);
  ~ProtocolIO() override;

  void handleReceivedData(TcpServer::Connection& connection, const char* data,
                          std::size_t length) override;
  bool keepsConnectionAlive() const override { return !sessionId.empty(); }
  bool holdsPartialMessage() const override {
    return requestParser.inMessage() || interleavedParser->inFrame();
  }
  void handleRequest(TextProtocolServer& parser, TextProtocol::Request& request, const char* rest,
                     std::size_t restLength, TextProtocol::Response& response,
                     std::size_t& consumed) override;
  void makeProtocolErrorResponse(const TextProtocol::RequestHeader& request,
                                 TextProtocol::ResponseHeader& response, int code) const override;
  void makeInternalErrorResponse(const TextProtocol::RequestHeader& request,
                                 TextProtocol::ResponseHeader& response) const override;
  void makeBadRequestErrorResponse(const TextProtocol::RequestHeader& request,
                                   TextProtocol::ResponseHeader& response) const override;
  void notifyError(const TextProtocol::Request& request, int code,
                   const std::string& text) override;

  virtual void processNextRequest(const char* data, std::size_t length, bool readBody,
                                  std::size_t& consumed);
  virtual void sendResponse(const std::string& text);
  virtual void bindSessionToTcpConnection(const std::string& sessionId);

  // Checks protocol RTSP (any case) and version 1.0 and returns the URI's path.
  static std::string validateReqAndExtractPath(const TextProtocol::RequestHeader& request);
  // Status line, phrase and CSeq; a missing CSeq throws protocol_error 400
  // after the status line is set.
  static void initResponse(const TextProtocol::RequestHeader& request,
                           TextProtocol::ResponseHeader& response, ResponseCode code);
  // "Date" in the C locale, and the phrase of the response's code.
  static void addDateStamp(TextProtocol::ResponseHeader& response);

  const std::string& getSessionId() const { return sessionId; }

 protected:
  class InterleavedDataBinder;

  RequestDispatcher* server;
  TcpServer::Connection* _pCurrentRequestTcpContext = nullptr;
  TextProtocolServer requestParser;
  std::string sessionId;
  std::unique_ptr<InterleavedDataParser> interleavedParser;
};

}  // namespace vmark::rtsp
