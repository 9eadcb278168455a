#include "tavik/inet/EmailMessage.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string_view>

#include "tavik/cutil/base64.h"
#include "tavik/osa/PathUtils.h"

namespace tavik::inet {

namespace {

constexpr char kBoundaryFormatText[] = "__Boundary_%s__";

// The boundary is the same for every message; it cannot occur in Base64 text
// and a text part is not expected to hold it.
constexpr const char* kBoundaryText = "a098ef981c64b186564d65a414655118db5e5a813";

// Bytes read per Base64 line: 60 bytes give 80 characters.
constexpr size_t kLineBytes = 60;
// What is copied from a FIFO or a device before it is encoded.
constexpr size_t kMaxStreamCopy = 2097152;
constexpr size_t kCopyChunk = 2048;

const std::string kEmpty;

// Refuses the bytes that would end a header line early and let the text add
// headers or body of its own.
void CheckHeaderText(const char* what, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n' || c == '\0') {
      char buf[160];
      snprintf(buf, sizeof(buf), "E-mail %s holds the byte 0x%02X at offset %zu", what,
               static_cast<unsigned char>(c), i);
      throw std::invalid_argument(buf);
    }
  }
}

// A separator may fold the header: every CR LF must be followed by a space or
// a tab, and no other CR, LF or NUL may appear.
void CheckSeparator(const char* separator) {
  for (const char* p = separator; *p != '\0'; ++p) {
    if (*p == '\r' && p[1] == '\n' && (p[2] == ' ' || p[2] == '\t')) {
      p += 2;
      continue;
    }
    if (*p == '\r' || *p == '\n') {
      throw std::invalid_argument("E-mail header separator breaks the header");
    }
  }
}

bool IsAscii(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80)
      return false;
  }
  return true;
}

// Length of the UTF-8 sequence that starts with the byte; 1 for a byte that
// cannot start one, so that stray bytes are never split further.
size_t Utf8SequenceLength(unsigned char c) {
  if (c >= 0xF0 && c <= 0xF7)
    return 4;
  if (c >= 0xE0)
    return c <= 0xEF ? 3 : 1;
  if (c >= 0xC0)
    return 2;
  return 1;
}

// RFC 2047 encoded words (UTF-8, Base64) of at most 75 characters each, joined
// by folding. Words end on character boundaries, as the RFC asks.
std::string EncodeWords(const std::string& text) {
  constexpr size_t kMaxWordBytes = 45;  // 60 Base64 characters + 12 of framing
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size()) {
      size_t n = Utf8SequenceLength(static_cast<unsigned char>(text[end]));
      if (end + n > text.size())
        n = text.size() - end;
      if (end + n - pos > kMaxWordBytes)
        break;
      end += n;
    }
    char encoded[64];
    const uint32_t len = base64_encode(text.data() + pos, static_cast<uint32_t>(end - pos), encoded,
                                       sizeof(encoded));
    if (!out.empty())
      out += "\r\n ";
    out += "=?UTF-8?B?";
    out.append(encoded, len);
    out += "?=";
    pos = end;
  }
  return out;
}

// Characters allowed in an unquoted MIME parameter value (RFC 2045 token).
bool IsTokenText(const std::string& text) {
  if (text.empty())
    return false;
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7F)
      return false;
    if (std::string_view("()<>@,;:\\\"/[]?=").find(static_cast<char>(c)) !=
        std::string_view::npos) {
      return false;
    }
  }
  return true;
}

std::string ParameterValue(const std::string& value) {
  if (IsTokenText(value))
    return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\')
      quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// Owns a descriptor and closes it on every path out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(-1); }
  int Get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0)
      close(fd_);
    fd_ = fd;
  }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Reads up to size bytes, retrying short reads; returns what was read (less
// than size only at the end of the file or on an error).
size_t ReadFull(int fd, char* buf, size_t size) {
  size_t total = 0;
  while (total < size) {
    const ssize_t n = read(fd, buf + total, size - total);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    total += static_cast<size_t>(n);
  }
  return total;
}

bool WriteFull(int fd, const char* buf, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, buf, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    buf += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies at most kMaxStreamCopy bytes of a FIFO or device into an unlinked
// temporary file, so that a source without end cannot hold up the message
// forever. Returns the temporary file positioned at its start, or -1.
int CopyToTemporary(int source) {
  char name[] = "/tmp/emailXXXXXX";
  Fd temp(mkstemp(name));
  if (temp.Get() < 0)
    return -1;
  unlink(name);
  char buf[kCopyChunk];
  size_t total = 0;
  for (;;) {
    ssize_t n = read(source, buf, sizeof(buf));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    if (total + static_cast<size_t>(n) > kMaxStreamCopy)
      break;
    if (!WriteFull(temp.Get(), buf, static_cast<size_t>(n)))
      return -1;
    total += static_cast<size_t>(n);
  }
  if (lseek(temp.Get(), 0, SEEK_SET) != 0)
    return -1;
  return temp.Release();
}

std::string Boundary() {
  char buf[256];
  snprintf(buf, sizeof(buf), kBoundaryFormatText, kBoundaryText);
  return buf;
}

}  // namespace

const char* EmailMessage::kBoundaryFormat = kBoundaryFormatText;

EmailMessage::_Attachment::_Attachment(const std::string& name, const std::string& content_type,
                                       const std::string& path)
    : name(name), content_type(content_type), path(path) {}

EmailMessage::_Attachment::~_Attachment() = default;

EmailMessage::EmailMessage() = default;

EmailMessage::EmailMessage(const std::string& sender) {
  SetSender(sender);
}

EmailMessage::EmailMessage(const std::string& sender, const std::string& subject) {
  SetSender(sender);
  SetSubject(subject);
}

EmailMessage::EmailMessage(ContentType type) : content_type_(type) {}

EmailMessage::~EmailMessage() = default;

void EmailMessage::AddRecipient(const std::string& address, Recipient kind) {
  const char* header = nullptr;
  switch (kind) {
    case kTo:
      header = "To";
      break;
    case kCc:
      header = "Cc";
      break;
    case kBcc:
      header = "Bcc";
      break;
    default:
      return;
  }
  CheckHeaderText("recipient", address);
  AppendToHeader(header, address, ",\r\n  ");
}

void EmailMessage::SetSubject(const std::string& subject) {
  CheckHeaderText("subject", subject);
  headers_["Subject"] = subject;
}

void EmailMessage::SetSender(const std::string& sender) {
  CheckHeaderText("sender", sender);
  headers_["From"] = sender;
}

const std::string& EmailMessage::GetSubject() const {
  return GetHeader("Subject");
}

const std::string& EmailMessage::GetSender() const {
  return GetHeader("From");
}

void EmailMessage::AddContent(const std::string& text) {
  content_ += text;
}

void EmailMessage::AddContent(const char* data, unsigned int length) {
  if (data != nullptr)
    content_.append(data, length);
}

void EmailMessage::AddContent(std::istream& in) {
  std::string piece;
  while (std::getline(in, piece, '\0'))
    content_ += piece;
}

void EmailMessage::Attach(const std::string& path) {
  Attach(path, "application/octet-stream");
}

void EmailMessage::Attach(const std::string& path, const std::string& type) {
  // The name is cut from the path as a C string: check the path first.
  if (path.find('\0') != std::string::npos) {
    throw std::invalid_argument("E-mail attachment path holds a NUL byte");
  }
  Attach(path, type, tavik::osa::PathUtils::Basename(path));
}

void EmailMessage::Attach(const std::string& path, const std::string& type,
                          const std::string& name) {
  CheckHeaderText("attachment name", name);
  CheckHeaderText("attachment type", type);
  // open() would stop at a NUL and read another file.
  if (path.find('\0') != std::string::npos) {
    throw std::invalid_argument("E-mail attachment path holds a NUL byte");
  }
  attachments_.emplace_back(name, type, path);
}

const std::string& EmailMessage::GetHeader(const std::string& name) const {
  const auto it = headers_.find(name);
  return it == headers_.end() ? kEmpty : it->second;
}

void EmailMessage::AppendToHeader(const std::string& name, const std::string& value,
                                  const char* separator) {
  CheckHeaderText("header name", name);
  CheckHeaderText("header value", value);
  if (separator == nullptr)
    separator = "";
  CheckSeparator(separator);
  const auto it = headers_.find(name);
  if (it == headers_.end()) {
    headers_.emplace(name, value);
  } else {
    it->second += separator;
    it->second += value;
  }
}

void EmailMessage::ToStream(std::ostream& out) const {
  const std::string boundary = Boundary();
  for (const auto& [name, value] : headers_) {
    out << name << ": ";
    if (name == "Subject" && !IsAscii(value)) {
      out << EncodeWords(value);
    } else {
      out << value;
    }
    out << "\r\n";
  }
  if (!attachments_.empty()) {
    out << "MIME-version: 1.0\r\n"
        << "Content-type: multipart/mixed; boundary=" << boundary << "\r\n"
        << "\r\nThis is a multi-part message in MIME format.\r\n"
        << "--" << boundary << "\r\n";
  }
  out << "Content-type: " << (content_type_ == kTextHtml ? "text/html\r\n" : "text/plain\r\n")
      << "\r\n";
  out << content_ << "\r\n";
  if (attachments_.empty())
    return;
  for (const auto& attachment : attachments_) {
    out << "--" << boundary << "\r\n";
    SendAttachment(attachment, out);
  }
  out << "--" << boundary << "--\r\n";
}

void EmailMessage::SendAttachment(const _Attachment& attachment, std::ostream& out) const {
  out << "Content-transfer-encoding: base64\r\n"
      << "Content-type: " << attachment.content_type << "\r\n"
      << "Content-disposition: attachment;filename=" << ParameterValue(attachment.name) << "\r\n"
      << "\r\n";

  Fd file(open(attachment.path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0)
    return;
  struct stat st;
  if (fstat(file.Get(), &st) != 0)
    return;
  if (!S_ISREG(st.st_mode)) {
    const int copy = CopyToTemporary(file.Get());
    file.Reset(copy);
    if (copy < 0)
      return;
  }

  char bytes[kLineBytes];
  char line[82];
  for (;;) {
    const size_t n = ReadFull(file.Get(), bytes, sizeof(bytes));
    if (n == 0)
      break;
    const uint32_t len = base64_encode(bytes, static_cast<uint32_t>(n), line, 80);
    line[len] = '\r';
    line[len + 1] = '\n';
    out.write(line, len + 2);
    if (n < sizeof(bytes))
      break;
  }
}

std::ostream& operator<<(std::ostream& out, const EmailMessage& message) {
  message.ToStream(out);
  return out;
}

std::istream& operator>>(std::istream& in, EmailMessage& message) {
  message.AddContent(in);
  return in;
}

}  // namespace tavik::inet
