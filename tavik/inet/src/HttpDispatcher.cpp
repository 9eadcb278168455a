#include "tavik/inet/HttpDispatcher.h"

#include <map>

#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"
#include "tavik/inet/HttpFormatter.h"
#include "tavik/inet/HttpParser.h"

namespace tavik::inet {

namespace {

// The longer pattern first, so that the most specific match wins; patterns of
// equal length in byte order.
struct LongerFirst {
  bool operator()(const std::string& a, const std::string& b) const {
    if (a.size() != b.size()) {
      return a.size() > b.size();
    }
    return a < b;
  }
};

}  // namespace

class HttpDispatcher::HttpDispatcherImpl {
 public:
  HttpDispatcherImpl() : logger_(core::Logger::GetLogger("HttpDispatcher")) {}

  void AddHandler(const std::string& pattern, IHttpHandler* handler) {
    handlers_[pattern] = handler;
  }

  void RemoveHandler(IHttpHandler* handler) {
    for (auto it = handlers_.begin(); it != handlers_.end();) {
      it = it->second == handler ? handlers_.erase(it) : std::next(it);
    }
  }

  void HandleRequest(std::istream& in, std::ostream& out) const {
    HttpResponse response;
    response.SetProtocol("HTTP/1.1");
    HttpRequest request;
    bool parsed = false;
    try {
      in >> request;
      parsed = true;
    } catch (...) {
      response.SetCode(400);
    }
    if (parsed) {
      try {
        HandleRequest(request, response);
      } catch (...) {
        // What the handler had set stays; only the code changes.
        response.SetCode(500);
      }
    }
    out << response;
  }

  void HandleRequest(const HttpRequest& request, HttpResponse& response) const {
    const std::string path = request.GetPath();
    logger_->Trace("Got %s request for %s", request.GetMethodName().c_str(), path.c_str());
    for (const auto& [pattern, handler] : handlers_) {
      if (core::StringUtil::MatchesPattern(pattern, path)) {
        handler->HandleHttpRequest(request, response);
        return;
      }
    }
    logger_->Information("Missing handler for %s", path.c_str());
    response.SetCode(404);
    response.SetHeader("Content-Type", "text/html; charset=UTF-8");
    response.SetBody(response.GetCodeText());
  }

 private:
  core::Logger* logger_;
  std::map<std::string, IHttpHandler*, LongerFirst> handlers_;
};

HttpDispatcher::HttpDispatcher() : impl_(std::make_unique<HttpDispatcherImpl>()) {}

HttpDispatcher::~HttpDispatcher() = default;

void HttpDispatcher::AddHandler(const std::string& pattern, IHttpHandler* handler) {
  impl_->AddHandler(pattern, handler);
}

void HttpDispatcher::RemoveHandler(IHttpHandler* handler) {
  impl_->RemoveHandler(handler);
}

void HttpDispatcher::HandleRequest(std::istream& in, std::ostream& out) {
  impl_->HandleRequest(in, out);
}

}  // namespace tavik::inet
