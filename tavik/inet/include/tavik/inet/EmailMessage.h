#pragma once

#include <istream>
#include <list>
#include <map>
#include <ostream>
#include <string>

namespace tavik::inet {

// An Internet mail message composed in memory: sender, subject, recipients, one
// text part and file attachments, written to a stream in MIME form with the
// attachments Base64-encoded. The message does not send itself; the caller
// writes it to a mail transfer program (one that takes the recipients from the
// To, Cc and Bcc headers).
//
// Header values that would break the header block (CR, LF or NUL in the
// subject, the sender, a recipient, an attachment's name or type) are refused
// with std::invalid_argument and leave the message unchanged. A subject with
// bytes outside ASCII is written as RFC 2047 encoded words (UTF-8, Base64);
// GetSubject keeps the text as set.
//
// One owner: a message is built and written by one thread. Copyable.
class EmailMessage {
 public:
  enum Recipient { kTo = 0, kCc = 1, kBcc = 2 };
  // Any value other than kTextHtml is written as plain text.
  enum ContentType { kTextPlain = 0, kTextHtml = 1 };

  // printf format of the MIME boundary.
  static const char* kBoundaryFormat;

  class _Attachment {
   public:
    _Attachment() = default;
    _Attachment(const std::string& name, const std::string& content_type, const std::string& path);
    _Attachment(const _Attachment&) = default;
    _Attachment& operator=(const _Attachment&) = default;
    virtual ~_Attachment();

    std::string name;          // file name shown to the receiver
    std::string content_type;  // MIME type of the part
    std::string path;          // file read when the message is written
  };

  EmailMessage();
  explicit EmailMessage(const std::string& sender);
  EmailMessage(const std::string& sender, const std::string& subject);
  explicit EmailMessage(ContentType type);
  EmailMessage(const EmailMessage&) = default;
  EmailMessage& operator=(const EmailMessage&) = default;
  virtual ~EmailMessage();

  // Adds the address to the To, Cc or Bcc header; further addresses of the
  // same kind continue the header on folded lines. Another kind does nothing.
  // Throws std::invalid_argument for CR, LF or NUL in the address.
  void AddRecipient(const std::string& address, Recipient kind);

  void SetContentType(ContentType type) { content_type_ = type; }
  ContentType GetContentType() const { return content_type_; }

  // Throw std::invalid_argument for CR, LF or NUL in the text.
  void SetSubject(const std::string& subject);
  void SetSender(const std::string& sender);
  // The header's value; the empty text when the message has no such header.
  const std::string& GetSubject() const;
  const std::string& GetSender() const;

  void AddContent(const std::string& text);
  void AddContent(const char* data, unsigned int length);
  // Appends the stream up to its end (or until it fails); NUL bytes are dropped.
  void AddContent(std::istream& in);

  // Adds an attachment; the file is opened only when the message is written.
  // The name defaults to the last component of the path and the type to
  // "application/octet-stream". Throws std::invalid_argument for CR, LF or
  // NUL in the name or the type, and for a NUL in the path.
  void Attach(const std::string& path);
  void Attach(const std::string& path, const std::string& type);
  void Attach(const std::string& path, const std::string& type, const std::string& name);

  // Writes the whole message. An attachment whose file cannot be read gives
  // a part without content; output errors are left in the stream's state.
  void ToStream(std::ostream& out) const;
  // Writes one attachment part: its headers, then the file in Base64 lines of
  // 80 characters. A file that is not a regular file (a FIFO, a device) is
  // read only up to 2 MiB.
  void SendAttachment(const _Attachment& attachment, std::ostream& out) const;

  // The value of the header; the empty text when it does not exist.
  const std::string& GetHeader(const std::string& name) const;
  // Creates the header with the value, or appends the separator and the value
  // to the existing one. The separator may fold the header (CR LF followed by
  // white space). Throws std::invalid_argument for CR, LF or NUL in the name or
  // the value, and for a separator that breaks the header.
  void AppendToHeader(const std::string& name, const std::string& value, const char* separator);

 private:
  ContentType content_type_ = kTextPlain;
  std::map<std::string, std::string> headers_;
  std::string content_;
  std::list<_Attachment> attachments_;
};

std::ostream& operator<<(std::ostream& out, const EmailMessage& message);
std::istream& operator>>(std::istream& in, EmailMessage& message);

}  // namespace tavik::inet
