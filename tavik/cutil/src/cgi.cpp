#include "tavik/cutil/cgi.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Each list is a heap array of heap strings alternating name and value, ended
// by two null entries; null when absent.
struct ParseData {
  char* body;
  char** cookies;
  char** query;
  char** form;
};

constexpr size_t kListGrowth = 64;
constexpr size_t kErrorMessageSize = 1024;

struct ListBuilder {
  char** items = nullptr;
  size_t count = 0;
  size_t capacity = 0;
  bool failed = false;

  // Appends a copy of text decoded as a URL component.
  void Append(const char* text, size_t len) {
    if (failed) {
      return;
    }
    // Two null entries must always fit behind the last string.
    if (count + 3 > capacity) {
      auto** grown =
          static_cast<char**>(std::realloc(items, (capacity + kListGrowth) * sizeof(char*)));
      if (grown == nullptr) {
        failed = true;
        return;
      }
      items = grown;
      capacity += kListGrowth;
    }
    auto* decoded = static_cast<char*>(std::malloc(len + 1));
    if (decoded == nullptr) {
      failed = true;
      return;
    }
    if (url_decode(text, static_cast<uint32_t>(len), decoded, static_cast<uint32_t>(len + 1)) <=
        0) {
      decoded[0] = '\0';
    }
    items[count++] = decoded;
  }

  char** Finish() {
    if (items == nullptr) {
      return nullptr;
    }
    // Every name has a value ("a=" at the end of the text included); after a
    // failure the list ends with the last complete pair.
    if (count % 2 == 1) {
      Append("", 0);
    }
    if (count % 2 == 1) {
      std::free(items[--count]);
    }
    items[count] = nullptr;
    items[count + 1] = nullptr;
    return items;
  }
};

// Cuts text at separator and '=' into name/value pairs. With skip_spaces the
// spaces right after any separator are passed over (cookie headers).
char** ParseList(const char* text, char separator, bool skip_spaces) {
  if (text == nullptr) {
    return nullptr;
  }
  ListBuilder list;
  list.capacity = kListGrowth;
  list.items = static_cast<char**>(std::calloc(list.capacity, sizeof(char*)));
  if (list.items == nullptr) {
    return nullptr;
  }
  const char* p = text;
  while (*p != '\0' && !list.failed) {
    if (*p == separator || *p == '=') {
      // A separator where a piece would begin: the waiting name gets an
      // empty value.
      if (list.count % 2 == 1) {
        list.Append("", 0);
      }
      ++p;
    } else {
      const char* end = p;
      while (*end != '\0' && *end != separator && *end != '=') {
        ++end;
      }
      list.Append(p, static_cast<size_t>(end - p));
      if (*end != '=' && list.count % 2 == 1) {
        list.Append("", 0);
      }
      p = *end == '\0' ? end : end + 1;
    }
    if (skip_spaces && p > text && (p[-1] == separator || p[-1] == '=')) {
      while (*p == ' ') {
        ++p;
      }
    }
  }
  return list.Finish();
}

void FreeList(char** list) {
  if (list == nullptr) {
    return;
  }
  for (char** p = list; *p != nullptr || p[1] != nullptr; p += 2) {
    std::free(p[0]);
    std::free(p[1]);
  }
  std::free(list);
}

const char* Lookup(char** list, const char* name) {
  if (list == nullptr || name == nullptr) {
    return nullptr;
  }
  for (char** p = list; *p != nullptr; p += 2) {
    if (strcasecmp(p[0], name) == 0) {
      return p[1];
    }
  }
  return nullptr;
}

ParseData* Data(cgi_request_t* request) {
  return request != nullptr ? static_cast<ParseData*>(request->data) : nullptr;
}

}  // namespace

extern "C" {

int cgi_setup(cgi_request_t** out) {
  if (out == nullptr) {
    return -1;
  }
  *out = nullptr;
  char* method = std::getenv("REQUEST_METHOD");
  if (method == nullptr) {
    return -1;
  }
  auto* request = static_cast<cgi_request_t*>(std::calloc(1, sizeof(cgi_request_t)));
  auto* data = static_cast<ParseData*>(std::calloc(1, sizeof(ParseData)));
  if (request == nullptr || data == nullptr) {
    std::free(request);
    std::free(data);
    return -1;
  }
  request->data = data;
  request->request_method = method;
  request->output = stdout;
  request->request_uri = std::getenv("REQUEST_URI");
  request->query_string = std::getenv("QUERY_STRING");
  data->query = ParseList(request->query_string, '&', false);
  if (const char* cookies = std::getenv("HTTP_COOKIE")) {
    data->cookies = ParseList(cookies, ';', true);
  }
  if (strcasecmp(method, "POST") == 0) {
    long length = CGI_MAX_POST_LENGTH;
    if (const char* text = std::getenv("CONTENT_LENGTH")) {
      length = std::strtol(text, nullptr, 10);
      if (length < 0 || length > CGI_MAX_POST_LENGTH) {
        length = CGI_MAX_POST_LENGTH;
      }
    }
    if (length > 0) {
      data->body = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
      if (data->body != nullptr) {
        size_t got = std::fread(data->body, 1, static_cast<size_t>(length), stdin);
        data->body[got] = '\0';
        request->post_length = static_cast<int>(got);
        request->post_body = data->body;
      }
    }
  }
  *out = request;
  return 0;
}

void cgi_cleanup(cgi_request_t* request) {
  if (request == nullptr) {
    return;
  }
  if (ParseData* data = Data(request)) {
    std::free(data->body);
    FreeList(data->cookies);
    FreeList(data->query);
    FreeList(data->form);
    std::free(data);
  }
  std::free(request);
}

const char* cgi_query_param(cgi_request_t* request, const char* name) {
  ParseData* data = Data(request);
  return data != nullptr ? Lookup(data->query, name) : nullptr;
}

const char* cgi_form_param(cgi_request_t* request, const char* name) {
  ParseData* data = Data(request);
  if (data == nullptr || request->post_length == 0 || request->post_body == nullptr) {
    return nullptr;
  }
  if (data->form == nullptr) {
    data->form = ParseList(request->post_body, '&', false);
  }
  return Lookup(data->form, name);
}

const char* cgi_cookie(cgi_request_t* request, const char* name) {
  ParseData* data = Data(request);
  return data != nullptr ? Lookup(data->cookies, name) : nullptr;
}

const char* cgi_header(cgi_request_t* request, const char* name) {
  if (Data(request) == nullptr || name == nullptr) {
    return nullptr;
  }
  size_t len = std::strlen("HTTP_") + std::strlen(name) + 1;
  auto* key = static_cast<char*>(std::malloc(len));
  if (key == nullptr) {
    return nullptr;
  }
  std::snprintf(key, len, "HTTP_%s", name);
  for (char* p = key; *p != '\0'; ++p) {
    *p = *p == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  }
  const char* value = std::getenv(key);
  std::free(key);
  return value;
}

void cgi_error(cgi_request_t* request, int status, const char* format, ...) {
  va_list args;
  va_start(args, format);
  cgi_verror(request, status, format, args);
  va_end(args);
}

void cgi_verror(cgi_request_t* request, int status, const char* format, va_list args) {
  if (request == nullptr || request->output == nullptr) {
    return;
  }
  auto* message = static_cast<char*>(std::malloc(kErrorMessageSize));
  const char* body = "";
  if (message != nullptr) {
    int n = std::snprintf(message, kErrorMessageSize, "%s", http_strerr(status));
    if (format != nullptr && n >= 0 && static_cast<size_t>(n) + 2 < kErrorMessageSize) {
      std::snprintf(message + n, kErrorMessageSize - static_cast<size_t>(n), "\r\n");
      std::vsnprintf(message + n + 2, kErrorMessageSize - static_cast<size_t>(n) - 2, format, args);
    }
    body = message;
  }
  std::fprintf(request->output,
               "Status: %d\r\nContent-Type: text/plain\r\nContent-Length: %u\r\n\r\n%s", status,
               static_cast<unsigned>(std::strlen(body)), body);
  std::free(message);
}

void cgi_set_output(cgi_request_t* request, FILE* stream) {
  if (request != nullptr) {
    request->output = stream;
  }
}

FILE* cgi_output(cgi_request_t* request) {
  return request != nullptr ? request->output : nullptr;
}

}  // extern "C"
