#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tavik::hadrel {

// The text form of an event, as programs write it into the event FIFO and as
// the daemon passes it on to external FIFOs. Lines end with a line feed:
//
//   [Type]          header: the type is the text up to the first "]"
//   key=value       a key line starts with a letter or digit; the value is
//                   everything after the first "=", a later line with the
//                   same key replaces it
//   .               ends the block
//
// Nothing is trimmed or converted. A block also ends when no more input is
// available.

using EventBlockData = std::map<std::string, std::string>;

// A block read from input: its type (the last header seen, which stays in
// force for later blocks without a header) and its key lines.
struct EventBlock {
  std::string type;
  EventBlockData data;
};

// Receives what a reader notices, for logging. The default does nothing.
class IEventBlockObserver {
 public:
  virtual ~IEventBlockObserver() = default;
  // Every complete line read, without its line feed.
  virtual void OnLine(const std::string& /*line*/) {}
  // A header set the type.
  virtual void OnType(const std::string& /*type*/) {}
  // A header without "]"; the type stays as it was.
  virtual void OnHeaderWithoutBracket(const std::string& /*line*/) {}
  // Input that breaks the grammar and is skipped; `text` names the fault and
  // quotes the line, at most kMaxQuoted bytes of it with control characters
  // escaped.
  virtual void OnWarning(const std::string& /*text*/) {}
};

// Reads blocks from a byte source that yields one byte at a time, so that
// whatever follows the end of a block stays in the source for the next call.
//
// Lines outside the grammar (empty lines excepted, which are skipped
// silently), a header without "]", a key line without "=" and a block
// without a type are skipped with one warning each. A line longer than
// kMaxLine bytes is dropped up to its line feed, also across calls.
//
// One owner; the type and an unfinished long line carry over between calls.
class EventBlockReader {
 public:
  static constexpr std::size_t kMaxLine = 64 * 1024;
  static constexpr std::size_t kMaxQuoted = 200;

  // The next byte, or nothing when no more input is available now.
  using ByteSource = std::function<std::optional<char>()>;

  explicit EventBlockReader(IEventBlockObserver* observer = nullptr);

  // Reads up to the end of one block: a "." line, or the end of the
  // available input (text after the last line feed counts as a line of its
  // own). Returns the block when the type in force is not empty; nothing
  // otherwise (with a warning when the block held any line).
  std::optional<EventBlock> ReadBlock(const ByteSource& next);

  const std::string& CurrentType() const { return type_; }

  // The line quoted for a warning: at most kMaxQuoted bytes, control
  // characters as \n, \r, \t or \xNN, "..." when cut.
  static std::string Quote(const std::string& line);

 private:
  enum class LineResult { kContinue, kEndBlock };
  LineResult TakeLine(const std::string& line, EventBlockData& data, bool& had_content);
  void Warn(const std::string& fault, const std::string& line);

  IEventBlockObserver* observer_;
  std::string type_;
  // Set while the rest of an over-long line is being dropped.
  bool dropping_ = false;
};

// The block for an event: the header, one "key=value" line per pair in key
// order, and the "." line. A line feed inside the type, a key or a value is
// written as a blank: it would end the line and let the text forge keys or
// whole blocks for the reader.
std::string FormatEventBlock(const std::string& type, const EventBlockData& data);

}  // namespace tavik::hadrel
