#include "tavik/vorlan/rest/IRestHttpHandler.h"

#include <cstring>
#include <exception>
#include <sstream>

#include "tavik/core/Logger.h"
#include "tavik/vorlan/rest/ResponseStatus.h"
#include "tavik/vorlan/rest/RestInvalidOperationException.h"
#include "tavik/xml/XmlException.h"

namespace tavik::vorlan::rest {

IRestHttpHandler::IRestHttpHandler(const ConstructorArgs& args, const char* logger_name,
                                   const std::string& path_pattern)
    : path_pattern_(path_pattern), env_(args.env), logger_(core::Logger::GetLogger(logger_name)) {}

IRestHttpHandler::~IRestHttpHandler() = default;

void IRestHttpHandler::HandleGet(const inet::HttpRequest&, inet::HttpResponse&) {
  throw RestInvalidOperationException("Invalid Operation");
}

void IRestHttpHandler::HandlePut(const inet::HttpRequest&, inet::HttpResponse&) {
  throw RestInvalidOperationException("Invalid Operation");
}

void IRestHttpHandler::HandlePost(const inet::HttpRequest&, inet::HttpResponse&) {
  throw RestInvalidOperationException("Invalid Operation");
}

void IRestHttpHandler::HandleDelete(const inet::HttpRequest&, inet::HttpResponse&) {
  throw RestInvalidOperationException("Invalid Operation");
}

void IRestHttpHandler::HandleHttpRequest(const inet::HttpRequest& request,
                                         inet::HttpResponse& response) {
  ResponseStatus status(request.GetPath());
  response.SetBody("");
  response.SetCode(kCodeNotSet);
  try {
    switch (request.GetMethod()) {
      case inet::HttpRequest::kGet:
        HandleGet(request, response);
        break;
      case inet::HttpRequest::kPut:
      case inet::HttpRequest::kPatch:
        HandlePut(request, response);
        break;
      case inet::HttpRequest::kPost:
        HandlePost(request, response);
        break;
      case inet::HttpRequest::kDelete:
        HandleDelete(request, response);
        break;
      default:
        status.SetStatusCode(ResponseStatus::kInvalidOperation);
        break;
    }
  } catch (const xml::XmlException& e) {
    logger_->Error("Failed to parse document xml: %s", e.what());
    status.SetStatusCode(ResponseStatus::kInvalidXmlFormat);
    status.SetStatusString(e.what());
  } catch (const RestInvalidOperationException& e) {
    logger_->Error("Invalid operation: %s", e.what());
    status.SetStatusCode(ResponseStatus::kInvalidOperation);
    status.SetStatusString(e.what());
    try {
      response.SetHeader("X-Error", e.what());
    } catch (const std::exception& too_long) {
      // A message beyond the header limit goes in the document only.
      logger_->Error("Device Error: %s", too_long.what());
    }
  } catch (const std::exception& e) {
    logger_->Error("Device Error: %s", e.what());
    status.SetStatusCode(ResponseStatus::kDeviceError);
    status.SetStatusString(e.what());
  } catch (...) {
    logger_->Error("Device Error: %s", "unknown");
    status.SetStatusCode(ResponseStatus::kDeviceError);
  }

  const char* content_type = response.GetHeader("Content-Type");
  if (response.GetBodyLength() == 0 && response.GetCode() != 204 &&
      (content_type == nullptr || std::strcmp(content_type, "application/xml") == 0)) {
    try {
      std::ostringstream document;
      status.WriteXml(document);
      response.SetBody(document.str());
      response.SetHeader("Content-Type", "application/xml");
    } catch (const std::exception& e) {
      // A path the writer cannot take (bytes that are no text): no document.
      logger_->Error("Device Error: %s", e.what());
      response.SetBody("");
      if (response.GetCode() == kCodeNotSet)
        status.SetStatusCode(ResponseStatus::kDeviceError);
    }
  }
  if (response.GetCode() == kCodeNotSet) {
    logger_->Trace("Setting response code %d", status.GetResponseCode());
    response.SetCode(status.GetResponseCode());
  }
}

}  // namespace tavik::vorlan::rest
