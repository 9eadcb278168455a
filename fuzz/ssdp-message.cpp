// Reads arbitrary bytes as SSDP datagrams (NOTIFY or M-SEARCH request, search
// answer) and reads every discovery header of what was read.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "tavik/inet/HttpFormatter.h"
#include "tavik/inet/HttpParser.h"
#include "tavik/inet/ParserException.h"
#include "tavik/inet/UpnpRequest.h"
#include "tavik/inet/UpnpResponse.h"

namespace {

volatile std::size_t g_sink;

void Touch(const char* text) {
  if (text != nullptr)
    g_sink = g_sink + std::string(text).size();
}

void Request(const std::string& text) {
  tavik::inet::UpnpRequest request;
  try {
    std::istringstream in(text);
    tavik::inet::HttpParser().Parse(in, request);
  } catch (const tavik::inet::ParserException&) {
    return;
  }
  Touch(request.GetHost());
  Touch(request.GetMAN());
  g_sink = g_sink + static_cast<std::size_t>(request.GetMX());
  Touch(request.GetST());
  Touch(request.GetNT());
  Touch(request.GetNTS());
  Touch(request.GetServer());
  Touch(request.GetUSN());
  Touch(request.GetLocation());
  Touch(request.GetCatchControl());
  g_sink = g_sink + request.GetMethodName().size();
  std::ostringstream out;
  tavik::inet::HttpFormatter().Format(out, request);
  tavik::inet::UpnpRequest copy(request);
  copy = request;
}

void Response(const std::string& text) {
  tavik::inet::UpnpResponse response;
  try {
    std::istringstream in(text);
    tavik::inet::HttpParser().Parse(in, response);
  } catch (const tavik::inet::ParserException&) {
    return;
  }
  Touch(response.GetLocation());
  Touch(response.GetST());
  Touch(response.GetServer());
  Touch(response.GetUSN());
  Touch(response.GetCatchControl());
  std::ostringstream out;
  tavik::inet::HttpFormatter().Format(out, response);
  tavik::inet::UpnpResponse copy(response);
  copy = response;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Request(text);
  Response(text);
  return 0;
}
