#include "tavik/inet/UdpServer.h"

#include "tavik/core/Logger.h"
#include "tavik/inet/SocketException.h"
#include "tavik/osa/Exception.h"

namespace tavik::osa {

UdpServer::UdpServer(const std::string& address, uint16_t port, unsigned buffer_size,
                     unsigned options)
    : address_(address), port_(port), options_(options), buffer_(buffer_size) {}

UdpServer::~UdpServer() {
  try {
    UdpServer::Stop();
  } catch (...) {
  }
  JoinThread();
  callback_ = nullptr;
}

void UdpServer::AddMembership(const std::string& group) {
  memberships_.insert(group);
}

void UdpServer::DropMembership(const std::string& group) {
  memberships_.erase(group);
}

void UdpServer::Start(IUdpBufferAccept* callback) {
  Start(callback, 1024, 0);
}

void UdpServer::Start(IUdpBufferAccept* callback, unsigned stack_size, signed char priority) {
  if (callback == nullptr) {
    throw Exception(std::string("UdpServer::Start(): pCallback was NULL"));
  }
  if (thread_) {
    throw Exception(std::string("UdpServer::Start(): server is already running"));
  }
  auto socket = std::make_unique<UdpSocket>(address_.c_str(), port_, 1);
  for (const std::string& group : memberships_) {
    socket->AddMembership(group.c_str());
  }
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    socket_ = std::move(socket);
  }
  callback_ = callback;
  running_ = true;
  try {
    thread_ = std::make_unique<Thread>("UdpSocketThread", this, stack_size, priority);
    thread_->Run();
  } catch (...) {
    running_ = false;
    thread_.reset();
    std::lock_guard<std::mutex> lock(state_mutex_);
    socket_.reset();
    throw;
  }
}

void UdpServer::Run() {
  if (!socket_ || callback_ == nullptr) {
    throw Exception(std::string("UdpServer::Run(): Server has not been started"));
  }
  try {
    ReceiveLoop();
  } catch (const std::exception& e) {
    core::Logger::GetLogger("UdpServer")->Error("UdpServer::Run() ended: %s", e.what());
  }
}

void UdpServer::ReceiveLoop() {
  std::lock_guard<std::mutex> run_lock(run_mutex_);
  UdpSocket* socket = socket_.get();
  unsigned char* buffer = buffer_.data();
  const auto size = static_cast<unsigned>(buffer_.size());
  for (;;) {
    UdpSocket::Info info;
    int length = 0;
    try {
      length = socket->RecvFrom(buffer, size, info, ~0u);
      if (options_ & kNewestOnly) {
        for (;;) {
          UdpSocket::Info newer;
          try {
            length = socket->RecvFrom(buffer, size, newer, 0);
            info = newer;
          } catch (const SocketException& e) {
            if (e.GetError() == SocketException::kTimeout) {
              break;
            }
            throw;
          }
        }
      }
    } catch (const SocketException&) {
      if (!running_) {
        return;  // woken by Stop
      }
      throw;
    }
    if (!running_) {
      return;
    }
    try {
      callback_->AcceptBuffer(buffer, length, info);
    } catch (const std::exception& e) {
      core::Logger::GetLogger("UdpServer")->Error("AcceptBuffer failed: %s", e.what());
    } catch (...) {
      core::Logger::GetLogger("UdpServer")->Error("AcceptBuffer failed for unknown reason");
    }
  }
}

void UdpServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (!running_) {
      return;
    }
    if (!socket_) {
      throw Exception(std::string("UdpServer::Stop server has not been started"));
    }
    running_ = false;
    socket_->CancelRecv();
  }
  JoinThread();
  std::lock_guard<std::mutex> lock(state_mutex_);
  socket_.reset();
}

int UdpServer::SendTo(const unsigned char* data, unsigned length, const char* address,
                      uint16_t port) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (!socket_) {
    throw SocketException("Invalid Socket", SocketException::kSystemError);
  }
  return socket_->SendTo(data, length, address, port);
}

void UdpServer::JoinThread() {
  if (!thread_ || Thread::CurrentThread::ThreadPtr() == thread_.get()) {
    return;
  }
  thread_->Join();
  thread_.reset();
}

}  // namespace tavik::osa
