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
#include <vector>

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
  // Interleaved frames before the answer are kept for ReadInterleaved.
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
    for (;;) {
      while (pending_.size() >= 4 && pending_[0] == '$') {
        const std::size_t length = static_cast<unsigned char>(pending_[2]) << 8 |
                                   static_cast<unsigned char>(pending_[3]);
        if (pending_.size() < 4 + length) {
          break;
        }
        frames_.push_back(pending_.substr(0, 4 + length));
        pending_.erase(0, 4 + length);
      }
      const auto end = pending_.find("\r\n\r\n");
      if (!pending_.empty() && pending_[0] != '$' && end != std::string::npos) {
        std::smatch m;
        std::size_t length = 0;
        const std::string head = pending_.substr(0, end);
        if (std::regex_search(head, m, std::regex("Content-Length: *([0-9]+)", std::regex::icase))) {
          length = std::stoul(m[1]);
        }
        if (pending_.size() >= end + 4 + length) {
          answer = pending_.substr(0, end + 4 + length);
          pending_.erase(0, end + 4 + length);
          break;
        }
      }
      if (!ReadSome()) {
        break;
      }
    }
    std::smatch m;
    if (session_.empty() &&
        std::regex_search(answer, m, std::regex("Session: *([^;\r\n]+)", std::regex::icase))) {
      session_ = m[1];
    }
    return answer;
  }

  // The next interleaved frame ("$", channel, length, data) within the
  // socket's receive time-out; "" when none came.
  std::string ReadInterleaved() {
    for (;;) {
      if (!frames_.empty()) {
        std::string frame = frames_.front();
        frames_.erase(frames_.begin());
        return frame;
      }
      if (pending_.size() >= 4 && pending_[0] == '$') {
        const std::size_t length = static_cast<unsigned char>(pending_[2]) << 8 |
                                   static_cast<unsigned char>(pending_[3]);
        if (pending_.size() >= 4 + length) {
          std::string frame = pending_.substr(0, 4 + length);
          pending_.erase(0, 4 + length);
          return frame;
        }
      } else if (!pending_.empty() && pending_[0] != '$') {
        // An answer nobody asked for: dropped.
        const auto end = pending_.find("\r\n\r\n");
        if (end != std::string::npos) {
          pending_.erase(0, end + 4);
          continue;
        }
      }
      if (!ReadSome()) {
        return "";
      }
    }
  }

  // Drops the interleaved frames that came before the last answer.
  void DropFramesBeforeAnswer() { frames_.clear(); }

  static int Status(const std::string& answer) {
    return answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0;
  }

 private:
  bool ReadSome() {
    char chunk[4096];
    const ssize_t n = recv(fd_, chunk, sizeof(chunk), 0);
    if (n <= 0) {
      return false;
    }
    pending_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string pending_;
  std::vector<std::string> frames_;
  bool connected_ = false;
  int cseq_ = 0;
  std::string session_;
};

}  // namespace tavik::pemberk
