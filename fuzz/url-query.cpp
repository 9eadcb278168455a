// URL splitting and decoding, query strings, form bodies and cookies, as the
// HTTP server and the CGI programs read them. The input is split at its
// first two line feeds: a URL (also the query string), a form body, and a
// Cookie header value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "tavik/cutil/cgi.h"
#include "tavik/inet/HttpParser.h"
#include "tavik/inet/HttpRequest.h"
#include "tavik/inet/ParserException.h"
#include "tavik/inet/Url.h"

namespace {

volatile std::size_t g_sink;

void Touch(const char* text) {
  if (text != nullptr)
    g_sink = g_sink + std::string(text).size();
}

std::string Part(const std::string& text, std::size_t& pos) {
  const std::size_t end = text.find('\n', pos);
  std::string part = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
  pos = end == std::string::npos ? text.size() : end + 1;
  return part;
}

void Inet(const std::string& url_text, const std::string& form, const std::string& cookie) {
  tavik::inet::HttpRequest request;
  try {
    const tavik::inet::Url url(url_text);
    g_sink = g_sink + url.ToString().size() + static_cast<std::size_t>(url.GetPort());
    request.SetUrl(url);
  } catch (const std::invalid_argument&) {
  } catch (const tavik::inet::ParserException&) {
  }
  const std::string decoded = tavik::inet::Url::Decode(url_text);
  if (decoded.size() > url_text.size())
    std::abort();
  if (tavik::inet::Url::Decode(tavik::inet::Url::Encode(url_text)) != url_text)
    std::abort();
  try {
    tavik::inet::HttpParser::ParseQuery(request, form, true);
  } catch (const tavik::inet::ParserException&) {
  }
  try {
    tavik::inet::HttpParser::ParseQuery(request, url_text, false);
  } catch (const tavik::inet::ParserException&) {
  }
  request.ParseCookie(cookie);
  Touch(request.GetFormOrQueryParameter("A"));
  Touch(request.GetCookie("session"));
}

void Cgi(const std::string& query, const std::string& cookie) {
  ::setenv("REQUEST_METHOD", "GET", 1);
  ::setenv("QUERY_STRING", query.c_str(), 1);
  ::setenv("HTTP_COOKIE", cookie.c_str(), 1);
  cgi_request_t* request = nullptr;
  if (cgi_setup(&request) != 0)
    return;
  Touch(cgi_query_param(request, "a"));
  Touch(cgi_query_param(request, "name"));
  Touch(cgi_cookie(request, "session"));
  Touch(cgi_form_param(request, "a"));
  cgi_cleanup(request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const std::string text = raw.substr(0, raw.find('\0'));
  std::size_t pos = 0;
  const std::string url = Part(text, pos);
  const std::string form = Part(text, pos);
  const std::string cookie = Part(text, pos);
  Inet(url, form, cookie);
  Cgi(url, cookie);
  return 0;
}
