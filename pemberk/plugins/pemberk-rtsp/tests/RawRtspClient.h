#pragma once

// A raw RTSP client of the tests: one TCP connection to 127.0.0.1 that sends
// requests as written and reads whole answers (head and body).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

namespace tavik::pemberk {

// One RTSP connection speaking raw requests.
class RawClient {
 public:
  explicit RawClient(const std::string& source = "", std::uint16_t port = 554) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (!source.empty()) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      inet_pton(AF_INET, source.c_str(), &local.sin_addr);
      bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    timeval tv{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  }
  ~RawClient() { close(fd_); }
  bool connected() const { return connected_; }
  const std::string& session() const { return session_; }
  void SetSession(const std::string& session) { session_ = session; }

  // Sends a request and returns the whole answer (head and body).
  std::string Request(const std::string& method, const std::string& url,
                      const std::string& headers = "", const std::string& body = "") {
    std::string text = method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq_) +
                       "\r\n" + headers;
    if (!session_.empty()) {
      text += "Session: " + session_ + "\r\n";
    }
    if (!body.empty()) {
      text += "Content-Type: text/parameters\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\n";
    }
    text += "\r\n" + body;
    if (send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
      return "";
    }
    std::string answer;
    char chunk[4096];
    for (;;) {
      const auto end = answer.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::smatch m;
        std::size_t length = 0;
        const std::string head = answer.substr(0, end);
        if (std::regex_search(head, m, std::regex("Content-Length: *([0-9]+)", std::regex::icase))) {
          length = std::stoul(m[1]);
        }
        if (answer.size() >= end + 4 + length) {
          answer.resize(end + 4 + length);
          break;
        }
      }
      const ssize_t n = recv(fd_, chunk, sizeof(chunk), 0);
      if (n <= 0) {
        break;
      }
      answer.append(chunk, static_cast<std::size_t>(n));
    }
    std::smatch m;
    if (session_.empty() &&
        std::regex_search(answer, m, std::regex("Session: *([^;\r\n]+)", std::regex::icase))) {
      session_ = m[1];
    }
    return answer;
  }

  static int Status(const std::string& answer) {
    return answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  int cseq_ = 0;
  std::string session_;
};

}  // namespace tavik::pemberk
