#pragma once

#include <cstddef>
#include <istream>
#include <map>
#include <stdexcept>
#include <string>

namespace vmark::rtsp {

extern const char* const CRLF;
extern const char* const gContentLengthField;

// A malformed request: answered with 400, then the connection closes.
class bad_request_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A request URI that cannot be parsed (answered like bad_request_error).
class uri_error : public bad_request_error {
 public:
  using bad_request_error::bad_request_error;
};

// A failure answered with `code`; the connection stays open.
class protocol_error : public std::runtime_error {
 public:
  protocol_error(const std::string& what, int code) : std::runtime_error(what), code(code) {}
  int code;
};

// A path that names no presentation (404).
class path_not_found_error : public protocol_error {
 public:
  explicit path_not_found_error(const std::string& what) : protocol_error(what, 404) {}
};

// Orders field names case-insensitively (upper case in the global locale); a
// name that is a prefix of another sorts first.
struct HeaderMapComparitor {
  bool operator()(const std::string& a, const std::string& b) const;
};

// Header fields: one entry per name in the spelling of its first occurrence,
// iterated (and written) in case-insensitive order.
using HeaderMap = std::map<std::string, std::string, HeaderMapComparitor>;

// Reads one line up to LF (consumed, not returned) and drops one trailing CR.
std::string getLine(std::istream& in);

// Splits "name: value" at the first ':' and trims both. Throws
// bad_request_error "bad header format: <line>" when there is no ':' or the
// name or value is empty.
void parseHeaderLine(const std::string& line, std::string& name, std::string& value);

// "RTSP/1.0" -> ("RTSP", 1, 0). Anything that does not split into exactly three
// parts at '/' and '.' throws bad_request_error.
void parseProtocolVersion(const std::string& text, std::string& protocol, int& major, int& minor);

// Incremental parser of RTSP/HTTP text messages fed in arbitrary byte ranges.
// Only CR LF ends a line. A line is at most kMaxLineLength bytes (CR LF
// included), a message has at most kMaxHeaderFields field lines and a body of
// at most kMaxBodyLength bytes; more throws bad_request_error naming the limit,
// so no peer can make the parser hold more than that.
//
// One owner at a time; no locks.
class TextProtocol {
 public:
  static constexpr std::size_t kMaxLineLength = 8192;
  static constexpr int kMaxHeaderFields = 100;
  static constexpr int kMaxBodyLength = 65536;

  struct RequestHeader {
    std::string method;
    std::string uri;
    std::string protocol;
    int majorVersion = 0;
    int minorVersion = 0;
    HeaderMap headers;
  };
  struct Request : RequestHeader {
    std::string body;
  };
  struct ResponseHeader {
    // Empty: there is nothing to send.
    std::string protocol;
    int majorVersion = 0;
    int minorVersion = 0;
    int code = 0;
    std::string reason;
    HeaderMap headers;
  };
  struct Response : ResponseHeader {
    std::string body;
  };

  TextProtocol() = default;
  TextProtocol(const TextProtocol&) = delete;
  TextProtocol& operator=(const TextProtocol&) = delete;
  virtual void resetParser();
  virtual ~TextProtocol();
  virtual void processHeaderLine(const std::string& line) = 0;

  // Reads the header, then (with a body target) the body. `consumed` is the
  // read position in data: it starts from its current value and advances.
  // Returns whether the message is complete.
  bool processNextPacket(const char* data, std::size_t length, std::string* body,
                         std::size_t& consumed);
  bool processHeader(const char* data, std::size_t length, std::size_t& consumed);
  bool processBody(std::string& body, const char* data, std::size_t length, std::size_t& consumed);
  // Parses one field line into headers: a repeated name is appended after ','.
  // Only the exact spelling "Content-Length" sets the body length.
  void processHeaderLine(const std::string& line, HeaderMap& headers);

  int getContentLength() const { return contentLength; }
  // True from a message's first byte until the parser is reset after it.
  bool inMessage() const { return sawHeaderLine || headerComplete || !lineBuffer.empty(); }

 protected:
  bool sawHeaderLine = false;
  bool headerComplete = false;
  int contentLength = 0;
  int bodyBytesRead = 0;
  int fieldCount = 0;
  std::string lineBuffer;
};

// The server side: parses requests and serialises their responses.
class TextProtocolServer : public TextProtocol {
 public:
  class RequestHandler {
   public:
    virtual ~RequestHandler() = default;
    // Runs one complete request; may take bytes that follow it (rest) and
    // reports how many through consumed (starting at 0).
    virtual void handleRequest(TextProtocolServer& parser, Request& request, const char* rest,
                               std::size_t restLength, Response& response,
                               std::size_t& consumed) = 0;
    virtual void makeProtocolErrorResponse(const RequestHeader& request, ResponseHeader& response,
                                           int code) const = 0;
    virtual void makeInternalErrorResponse(const RequestHeader& request,
                                           ResponseHeader& response) const = 0;
    virtual void makeBadRequestErrorResponse(const RequestHeader& request,
                                             ResponseHeader& response) const = 0;
    virtual void notifyError(const Request& /*request*/, int /*code*/,
                             const std::string& /*text*/) {}
  };

  using TextProtocol::processHeaderLine;
  void resetParser() override;
  void processHeaderLine(const std::string& line) override;

  // Parses from data (at most length bytes); consumed is set to 0 first and
  // reports the bytes used. When a request completed, responseText holds its
  // serialised response (possibly empty). A protocol_error is answered and
  // swallowed; other errors are answered (responseText holds the error
  // response) and thrown on. readBody false ends a request at its empty line.
  void processNextRequest(const char* data, std::size_t length, bool readBody,
                          RequestHandler& handler, std::string& responseText,
                          std::size_t& consumed);

  // Serialises the response (nothing when its protocol is empty) and resets
  // the parser.
  std::string finishRequest(Response& response);

  const Request& getRequest() const { return request; }

 private:
  Request request;
};

// The client side: parses responses.
class TextProtocolClient : public TextProtocol {
 public:
  class ResponseHandler {
   public:
    virtual ~ResponseHandler() = default;
    virtual void handleResponse(TextProtocolClient& parser, Response& response, const char* rest,
                                std::size_t restLength, std::size_t& consumed) = 0;
    virtual void notifyError(const Response& /*response*/, const std::string& /*text*/) {}
  };

  using TextProtocol::processHeaderLine;
  void resetParser() override;
  void processHeaderLine(const std::string& line) override;

  // Parses one response from data; a complete one goes to the handler and the
  // parser resets. Errors are reported to the handler and thrown on; a parse
  // error leaves the parser as it was (the caller resets it).
  void processNextResponse(const char* data, std::size_t length, bool readBody,
                           ResponseHandler& handler, std::size_t& consumed);

  const Response& getResponse() const { return response; }

 private:
  Response response;
};

}  // namespace vmark::rtsp
