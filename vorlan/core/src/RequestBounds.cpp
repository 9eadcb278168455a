#include "tavik/vorlan/imp/RequestBounds.h"

#include <cstdio>

namespace tavik::vorlan::imp {

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i]))
      return false;
  }
  return true;
}

std::size_t FindNoCase(std::string_view text, std::string_view what, std::size_t from = 0) {
  if (what.size() > text.size())
    return std::string_view::npos;
  for (std::size_t i = from; i + what.size() <= text.size(); ++i) {
    if (SameNoCase(text.substr(i, what.size()), what))
      return i;
  }
  return std::string_view::npos;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back()))
    text.remove_suffix(1);
  return text;
}

std::string Refusal(const char* what, unsigned limit, std::size_t offset) {
  char text[128];
  std::snprintf(text, sizeof text, "%s above %u at byte %zu", what, limit, offset);
  return text;
}

// Skips from `from` past `end`; npos when the text ends first.
std::size_t Past(std::string_view xml, std::size_t from, std::string_view end) {
  const std::size_t at = xml.find(end, from);
  return at == std::string_view::npos ? at : at + end.size();
}

// One pass over the markup: comments, CDATA, processing instructions and
// declarations are skipped, end tags close a level, start tags open one
// unless they close themselves. The first bound passed ends the pass.
std::string CheckXml(std::string_view xml, std::size_t base, const RequestBounds& bounds) {
  unsigned depth = 0;
  std::size_t i = 0;
  const std::size_t n = xml.size();
  for (;;) {
    const std::size_t lt = xml.find('<', i);
    if (lt == std::string_view::npos || lt + 1 >= n)
      return {};
    i = lt + 1;
    const std::string_view rest = xml.substr(i);
    if (rest.starts_with("!--"))
      i = Past(xml, i + 3, "-->");
    else if (rest.starts_with("![CDATA["))
      i = Past(xml, i + 8, "]]>");
    else if (rest.front() == '?')
      i = Past(xml, i + 1, "?>");
    else if (rest.front() == '!')
      i = Past(xml, i + 1, ">");
    else if (rest.front() == '/') {
      if (depth > 0)
        --depth;
      i = Past(xml, i + 1, ">");
    } else {
      std::size_t j = i;
      while (j < n && !IsSpace(xml[j]) && xml[j] != '>' && xml[j] != '/')
        ++j;
      unsigned attributes = 0;
      unsigned namespaces = 0;
      bool closes_itself = false;
      while (j < n && xml[j] != '>') {
        const std::size_t start = j;
        if (xml[j] == '/') {
          closes_itself = j + 1 < n && xml[j + 1] == '>';
          ++j;
          continue;
        }
        if (IsSpace(xml[j])) {
          ++j;
          continue;
        }
        while (j < n && !IsSpace(xml[j]) && xml[j] != '=' && xml[j] != '>' && xml[j] != '/')
          ++j;
        const std::string_view name = xml.substr(start, j - start);
        while (j < n && IsSpace(xml[j]))
          ++j;
        if (j < n && xml[j] == '=') {
          ++j;
          while (j < n && IsSpace(xml[j]))
            ++j;
          if (j < n && (xml[j] == '"' || xml[j] == '\'')) {
            const std::size_t close = xml.find(xml[j], j + 1);
            if (close == std::string_view::npos)
              return {};
            j = close + 1;
          }
        }
        if (!name.empty()) {
          if (++attributes > bounds.max_attributes)
            return Refusal("attributes of one element", bounds.max_attributes, base + start);
          if ((name == "xmlns" || name.starts_with("xmlns:")) &&
              ++namespaces > bounds.max_namespaces)
            return Refusal("namespace declarations of one element", bounds.max_namespaces,
                           base + start);
        }
        if (j == start)
          ++j;
      }
      if (j >= n)
        return {};
      if (!closes_itself && ++depth > bounds.max_depth)
        return Refusal("nesting depth", bounds.max_depth, base + lt);
      i = j + 1;
    }
    if (i == std::string_view::npos)
      return {};
  }
}

std::string_view Boundary(std::string_view content_type) {
  const std::size_t at = FindNoCase(content_type, "boundary=");
  if (at == std::string_view::npos)
    return {};
  std::string_view value = content_type.substr(at + 9);
  if (!value.empty() && value.front() == '"') {
    value.remove_prefix(1);
    return value.substr(0, value.find('"'));
  }
  return Trim(value.substr(0, value.find(';')));
}

}  // namespace

std::optional<std::string_view> HeaderField(std::string_view header, std::string_view name) {
  std::size_t line = header.find('\n');  // past the request line
  while (line != std::string_view::npos) {
    const std::size_t start = line + 1;
    line = header.find('\n', start);
    const std::string_view text =
        header.substr(start, line == std::string_view::npos ? line : line - start);
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos && SameNoCase(Trim(text.substr(0, colon)), name))
      return Trim(text.substr(colon + 1));
  }
  return std::nullopt;
}

std::optional<std::size_t> ContentLength(std::string_view header) {
  const auto field = HeaderField(header, "Content-Length");
  if (!field)
    return 0;
  if (field->empty() || field->size() > 18)
    return std::nullopt;
  std::size_t length = 0;
  for (char c : *field) {
    if (c < '0' || c > '9')
      return std::nullopt;
    length = length * 10 + static_cast<std::size_t>(c - '0');
  }
  return length;
}

std::string CheckXmlBounds(std::string_view body, std::string_view content_type,
                           const RequestBounds& bounds) {
  const std::string_view boundary = FindNoCase(content_type, "multipart/") != std::string_view::npos
                                        ? Boundary(content_type)
                                        : std::string_view();
  if (boundary.empty())
    return CheckXml(body, 0, bounds);
  // Every part that declares XML content; attachments are left alone.
  const std::string delimiter = "--" + std::string(boundary);
  std::size_t at = body.find(delimiter);
  while (at != std::string_view::npos) {
    const std::size_t part = at + delimiter.size();
    const std::size_t content = body.find("\r\n\r\n", part);
    if (content == std::string_view::npos)
      return {};
    const std::size_t next = body.find("\r\n" + delimiter, content);
    const std::string_view headers = body.substr(part, content - part);
    if (FindNoCase(headers, "xml") != std::string_view::npos) {
      const std::size_t end = next == std::string_view::npos ? body.size() : next;
      std::string refusal =
          CheckXml(body.substr(content + 4, end - content - 4), content + 4, bounds);
      if (!refusal.empty())
        return refusal;
    }
    at = next == std::string_view::npos ? next : next + 2;
  }
  return {};
}

}  // namespace tavik::vorlan::imp
