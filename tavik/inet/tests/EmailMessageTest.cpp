#include "tavik/inet/EmailMessage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tavik/cutil/base64.h"

namespace tavik::inet {
namespace {

namespace fs = std::filesystem;

const std::string kBoundary = "__Boundary_a098ef981c64b186564d65a414655118db5e5a813__";

std::string Write(const EmailMessage& message) {
  std::ostringstream out;
  out << message;
  return out.str();
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s)
    c = static_cast<char>(gen() & 0xFF);
  return s;
}

std::string Hex(const std::string& bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Lines of the part after the blank line that ends its headers, up to the next
// boundary line.
std::vector<std::string> AttachmentLines(const std::string& text, size_t part_start) {
  std::vector<std::string> lines;
  size_t pos = text.find("\r\n\r\n", part_start) + 4;
  while (pos < text.size()) {
    const size_t end = text.find("\r\n", pos);
    std::string line = text.substr(pos, end - pos);
    if (line.rfind("--", 0) == 0)
      break;
    lines.push_back(line);
    pos = end + 2;
  }
  return lines;
}

std::string DecodeLines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const auto& l : lines)
    joined += l;
  std::string out(joined.size(), '\0');
  const uint32_t n = base64_decode(joined.data(), static_cast<uint32_t>(joined.size()), out.data(),
                                   static_cast<uint32_t>(out.size()));
  out.resize(n);
  return out;
}

class EmailMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/email-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string MakeFile(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Parses the written message with Python's e-mail package and returns one
  // line per header, recipient and part.
  std::string ParseWithPython(const std::string& message) {
    const std::string msg_path = MakeFile("message.eml", message);
    const std::string script = MakeFile("parse.py", R"(
import sys, email, email.policy
from email.utils import getaddresses
m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)
for h in ('Bcc', 'Cc', 'From', 'Subject', 'To'):
    v = m.get(h)
    if v is not None and h in ('From', 'Subject'):
        print(h + ' ' + str(v).encode().hex())
for h in ('To', 'Cc', 'Bcc'):
    for name, addr in getaddresses([str(v) for v in m.get_all(h, [])]):
        print('rcpt-' + h + ' ' + addr)
for part in m.walk():
    for d in part.defects:
        print('defect ' + type(d).__name__)
    if part.is_multipart():
        continue
    payload = part.get_payload(decode=True)
    if part.get_content_disposition() == 'attachment':
        print('att ' + part.get_filename().encode().hex() + ' ' + part.get_content_type() +
              ' ' + payload.hex())
    else:
        print('text ' + part.get_content_type() + ' ' + payload.rstrip(b'\r\n').hex())
)");
    const std::string out_path = dir_ + "/parsed.txt";
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      execl("/usr/bin/python3", "python3", script.c_str(), msg_path.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "python3 failed";
    std::ifstream in(out_path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string dir_;
};

TEST_F(EmailMessageTest, WritesPlainMessageExactly) {
  EmailMessage m("a", "s");
  m.AddRecipient("x", EmailMessage::kTo);
  m.AddRecipient("y", EmailMessage::kTo);
  m.AddContent("hello");
  EXPECT_EQ(Write(m),
            "From: a\r\nSubject: s\r\nTo: x,\r\n  y\r\nContent-type: text/plain\r\n\r\nhello\r\n");
}

TEST_F(EmailMessageTest, WritesHeadersInNameOrderWhateverTheCallOrder) {
  EmailMessage m;
  m.AddRecipient("t@x", EmailMessage::kTo);
  m.SetSubject("first");
  m.AddRecipient("b@x", EmailMessage::kBcc);
  m.SetSender("f@x");
  m.AddRecipient("c@x", EmailMessage::kCc);
  m.SetSubject("second");
  m.AddRecipient("ignored@x", static_cast<EmailMessage::Recipient>(3));
  m.SetContentType(EmailMessage::kTextHtml);
  m.AddContent("<p>");
  EXPECT_EQ(Write(m),
            "Bcc: b@x\r\nCc: c@x\r\nFrom: f@x\r\nSubject: second\r\nTo: t@x\r\n"
            "Content-type: text/html\r\n\r\n<p>\r\n");
  EXPECT_EQ(m.GetSubject(), "second");
  EXPECT_EQ(m.GetSender(), "f@x");
  EXPECT_EQ(m.GetHeader("X-Missing"), "");
  EXPECT_EQ(EmailMessage(static_cast<EmailMessage::ContentType>(7)).GetContentType(), 7);
  EXPECT_NE(Write(EmailMessage(static_cast<EmailMessage::ContentType>(7))).find("text/plain"),
            std::string::npos);
}

TEST_F(EmailMessageTest, WritesAttachmentPartsBetweenBoundaries) {
  const std::string path = MakeFile("image.jpg", RandomBytes(61, 1));
  EmailMessage m("a", "s");
  m.AddContent("see");
  m.Attach(path);
  const std::string text = Write(m);
  const std::string head =
      "From: a\r\nSubject: s\r\nMIME-version: 1.0\r\n"
      "Content-type: multipart/mixed; boundary=" +
      kBoundary +
      "\r\n\r\nThis is a multi-part message in MIME format.\r\n"
      "--" +
      kBoundary +
      "\r\nContent-type: text/plain\r\n\r\nsee\r\n"
      "--" +
      kBoundary +
      "\r\nContent-transfer-encoding: base64\r\nContent-type: application/octet-stream\r\n"
      "Content-disposition: attachment;filename=image.jpg\r\n\r\n";
  ASSERT_EQ(text.substr(0, head.size()), head);
  const auto lines = AttachmentLines(text, head.size() - 4);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 80u);
  EXPECT_EQ(lines[1].size(), 4u);
  EXPECT_EQ(lines[1].substr(2), "==");
  EXPECT_EQ(DecodeLines(lines), RandomBytes(61, 1));
  const std::string tail = "--" + kBoundary + "--\r\n";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(EmailMessageTest, AttachmentThatCannotBeOpenedGivesEmptyPart) {
  EmailMessage m("a");
  m.Attach(dir_ + "/missing.bin", "image/jpeg", "snap.jpg");
  const std::string text = Write(m);
  const std::string part = "--" + kBoundary +
                           "\r\nContent-transfer-encoding: base64\r\nContent-type: image/jpeg\r\n"
                           "Content-disposition: attachment;filename=snap.jpg\r\n\r\n--" +
                           kBoundary + "--\r\n";
  EXPECT_EQ(text.substr(text.size() - part.size()), part);
}

TEST_F(EmailMessageTest, FifoAttachmentIsCutAtTwoMebibytes) {
  const std::string fifo = dir_ + "/stream";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string data = RandomBytes(3 * 1024 * 1024, 2);
  // The writer fails with EPIPE once the copy stops reading.
  signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    size_t off = 0;
    while (fd >= 0 && off < data.size()) {
      const ssize_t n = write(fd, data.data() + off, std::min<size_t>(4096, data.size() - off));
      if (n <= 0)
        break;
      off += static_cast<size_t>(n);
    }
    if (fd >= 0)
      close(fd);
  });
  EmailMessage m("a");
  m.Attach(fifo);
  const std::string text = Write(m);
  writer.join();
  const size_t part = text.find("filename=stream");
  ASSERT_NE(part, std::string::npos);
  const auto lines = AttachmentLines(text, part);
  const std::string decoded = DecodeLines(lines);
  EXPECT_LE(decoded.size(), 2097152u);
  EXPECT_GT(decoded.size(), 2097152u - 4096u);
  EXPECT_EQ(decoded, data.substr(0, decoded.size()));
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    ASSERT_EQ(lines[i].size(), 80u) << i;
}

TEST_F(EmailMessageTest, RefusesHeaderInjection) {
  using Setter = void (*)(EmailMessage&, const std::string&);
  const struct {
    const char* what;
    Setter set;
  } kSetters[] = {
      {"subject", [](EmailMessage& m, const std::string& v) { m.SetSubject(v); }},
      {"sender", [](EmailMessage& m, const std::string& v) { m.SetSender(v); }},
      {"to", [](EmailMessage& m, const std::string& v) { m.AddRecipient(v, EmailMessage::kTo); }},
      {"bcc", [](EmailMessage& m, const std::string& v) { m.AddRecipient(v, EmailMessage::kBcc); }},
      {"name", [](EmailMessage& m, const std::string& v) { m.Attach("/tmp/x", "a/b", v); }},
      {"path", [](EmailMessage& m, const std::string& v) { m.Attach("/tmp/" + v); }},
      {"type", [](EmailMessage& m, const std::string& v) { m.Attach("/tmp/x", v); }},
      {"append", [](EmailMessage& m, const std::string& v) { m.AppendToHeader("To", v, ", "); }},
  };
  const std::string kBad[] = {"a\r\nBcc: evil@x", "a\nX: y", "a\rb", std::string("a\0b", 3)};
  for (const auto& s : kSetters) {
    for (const auto& bad : kBad) {
      SCOPED_TRACE(std::string(s.what) + " " + Hex(bad));
      EmailMessage m("f@x", "s");
      m.AddRecipient("t@x", EmailMessage::kTo);
      const std::string before = Write(m);
      EXPECT_THROW(s.set(m, bad), std::invalid_argument);
      EXPECT_EQ(Write(m), before);
    }
  }
  EmailMessage m;
  EXPECT_THROW(m.AppendToHeader("To", "a", "\r\nBcc: b"), std::invalid_argument);
  EXPECT_NO_THROW(m.AppendToHeader("To", "a", "\r\n\t"));
}

TEST_F(EmailMessageTest, AddsStreamContentWithoutNulBytes) {
  EmailMessage m;
  std::istringstream in(std::string("ab\0cd\0\0e", 9));
  in >> m;
  m.AddContent("|", 1);
  m.AddContent(std::string("f"));
  std::istringstream bad("zz");
  bad.setstate(std::ios::failbit);
  m.AddContent(bad);
  EXPECT_EQ(Write(m), "Content-type: text/plain\r\n\r\nabcde|f\r\n");
}

TEST_F(EmailMessageTest, CopyKeepsEverything) {
  EmailMessage m("a", "s");
  m.AddRecipient("x", EmailMessage::kCc);
  m.AddContent("t");
  m.Attach(MakeFile("f.bin", "abc"));
  EmailMessage copy(m);
  EmailMessage assigned;
  assigned = m;
  EXPECT_EQ(Write(copy), Write(m));
  EXPECT_EQ(Write(assigned), Write(m));
}

TEST_F(EmailMessageTest, NonAsciiSubjectIsEncodedInShortWords) {
  // 40 three-byte characters: more than one encoded word.
  std::string subject = "Alarm ";
  for (int i = 0; i < 40; ++i)
    subject += "\xE2\x82\xAC";
  EmailMessage m("cam@x", subject);
  const std::string text = Write(m);
  const size_t start = text.find("Subject: ") + 9;
  const size_t end = text.find("\r\nContent-type");
  const std::string header = text.substr(start, end - start);
  std::istringstream words(header);
  std::string word;
  int count = 0;
  while (words >> word) {
    SCOPED_TRACE(word);
    EXPECT_EQ(word.rfind("=?UTF-8?B?", 0), 0u);
    EXPECT_LE(word.size(), 75u);
    ++count;
  }
  EXPECT_GE(count, 2);
  for (unsigned char c : header)
    EXPECT_LT(c, 0x80);
  EXPECT_EQ(m.GetSubject(), subject);
  EXPECT_NE(ParseWithPython(text).find("Subject " + Hex(subject) + "\n"), std::string::npos);
}

TEST_F(EmailMessageTest, PythonReadsBackHeadersRecipientsAndAttachments) {
  const size_t kSizes[] = {0, 1, 59, 60, 61, 1000};
  EmailMessage m("Camera <cam@example.com>", "Motion on \xC3\xA9tage 2");
  m.AddRecipient("a@example.com", EmailMessage::kTo);
  m.AddRecipient("b@example.com", EmailMessage::kTo);
  m.AddRecipient("c@example.com", EmailMessage::kCc);
  m.AddRecipient("d@example.com", EmailMessage::kBcc);
  m.AddRecipient("e@example.com", EmailMessage::kBcc);
  m.AddContent("Event text");
  std::string expected;
  for (size_t i = 0; i < std::size(kSizes); ++i) {
    const std::string bytes = RandomBytes(kSizes[i], static_cast<unsigned>(10 + i));
    const std::string name = i == 5 ? "snap shot;1.jpg" : "f" + std::to_string(i) + ".bin";
    m.Attach(MakeFile("file" + std::to_string(i), bytes),
             i == 5 ? "image/jpeg" : "application/octet-stream", name);
    expected += "att " + Hex(name) + (i == 5 ? " image/jpeg " : " application/octet-stream ") +
                Hex(bytes) + "\n";
  }
  const std::string parsed = ParseWithPython(Write(m));
  EXPECT_EQ(parsed.find("defect"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("From " + Hex("Camera <cam@example.com>") + "\n"), std::string::npos)
      << parsed;
  EXPECT_NE(parsed.find("Subject " + Hex("Motion on \xC3\xA9tage 2") + "\n"), std::string::npos)
      << parsed;
  EXPECT_NE(parsed.find("rcpt-To a@example.com\nrcpt-To b@example.com\nrcpt-Cc c@example.com\n"
                        "rcpt-Bcc d@example.com\nrcpt-Bcc e@example.com\n"),
            std::string::npos)
      << parsed;
  EXPECT_NE(parsed.find("text text/plain " + Hex("Event text") + "\n"), std::string::npos)
      << parsed;
  EXPECT_NE(parsed.find(expected), std::string::npos) << parsed;
}

}  // namespace
}  // namespace tavik::inet
