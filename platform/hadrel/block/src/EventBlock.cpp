#include "tavik/hadrel/EventBlock.h"

#include <cstdio>

namespace tavik::hadrel {
namespace {

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void AppendFlat(std::string& out, const std::string& text) {
  for (char c : text) {
    out.push_back(c == '\n' ? ' ' : c);
  }
}

}  // namespace

EventBlockReader::EventBlockReader(IEventBlockObserver* observer) : observer_(observer) {}

std::string EventBlockReader::Quote(const std::string& line) {
  std::string out;
  const std::size_t n = line.size() < kMaxQuoted ? line.size() : kMaxQuoted;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  if (line.size() > kMaxQuoted) {
    out += "...";
  }
  return out;
}

void EventBlockReader::Warn(const std::string& fault, const std::string& line) {
  if (observer_ != nullptr) {
    observer_->OnWarning(fault + ": \"" + Quote(line) + "\"");
  }
}

EventBlockReader::LineResult EventBlockReader::TakeLine(const std::string& line,
                                                        EventBlockData& data, bool& had_content) {
  if (observer_ != nullptr) {
    observer_->OnLine(line);
  }
  if (line.empty()) {
    return LineResult::kContinue;
  }
  if (line[0] == '[') {
    const auto close = line.find(']');
    if (close == std::string::npos) {
      if (observer_ != nullptr) {
        observer_->OnHeaderWithoutBracket(line);
      }
      Warn("header without ']' ignored", line);
      return LineResult::kContinue;
    }
    type_ = line.substr(1, close - 1);
    had_content = true;
    if (observer_ != nullptr) {
      observer_->OnType(type_);
    }
    return LineResult::kContinue;
  }
  if (line == ".") {
    had_content = true;
    return LineResult::kEndBlock;
  }
  if (IsAsciiAlnum(line[0])) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) {
      // Ending the block here would fire its two halves as two events.
      Warn("key line without '=' skipped", line);
      return LineResult::kContinue;
    }
    data[line.substr(0, eq)] = line.substr(eq + 1);
    had_content = true;
    return LineResult::kContinue;
  }
  Warn("line outside the event block grammar skipped", line);
  return LineResult::kContinue;
}

std::optional<EventBlock> EventBlockReader::ReadBlock(const ByteSource& next) {
  EventBlockData data;
  std::string line;
  std::string first_line;
  bool had_content = false;
  bool ended = false;
  bool any_line = false;
  auto take = [&](const std::string& l) {
    if (!any_line && !l.empty()) {
      first_line = l;
      any_line = true;
    }
    return TakeLine(l, data, had_content);
  };
  for (;;) {
    const std::optional<char> c = next();
    if (!c) {
      break;
    }
    if (*c == '\n') {
      if (dropping_) {
        dropping_ = false;
        continue;
      }
      if (take(line) == LineResult::kEndBlock) {
        ended = true;
        break;
      }
      line.clear();
      continue;
    }
    if (dropping_) {
      continue;
    }
    if (line.size() >= kMaxLine) {
      Warn("line longer than 65536 bytes dropped", line);
      dropping_ = true;
      line.clear();
      continue;
    }
    line.push_back(*c);
  }
  // What follows the last line feed available is a line of its own; the
  // rest of it, when it comes, is read as another line.
  if (!ended && !line.empty()) {
    take(line);
  }
  if (!had_content) {
    // Only empty or skipped lines: nothing that forms an event.
    return std::nullopt;
  }
  if (type_.empty()) {
    Warn("block without an event type dropped", first_line);
    return std::nullopt;
  }
  return EventBlock{type_, std::move(data)};
}

std::string FormatEventBlock(const std::string& type, const EventBlockData& data) {
  std::string out = "[";
  AppendFlat(out, type);
  out += "]\n";
  for (const auto& [key, value] : data) {
    AppendFlat(out, key);
    out.push_back('=');
    AppendFlat(out, value);
    out.push_back('\n');
  }
  out += ".\n";
  return out;
}

}  // namespace tavik::hadrel
