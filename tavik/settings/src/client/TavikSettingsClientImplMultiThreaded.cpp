#include "tavik/settings/client/TavikSettingsClientImplMultiThreaded.h"

#include <cassert>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>

#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/common/GroupNameMatcher.h"
#include "tavik/stl/DelimitedStreamBuf.h"

namespace tavik::settings::client {
namespace {

constexpr unsigned kForever = osa::Mutex::kInfinite;
constexpr int kConnectAttempts = 3;
constexpr unsigned kReconnectPauseMs = 1000;
constexpr unsigned kRequestHandOverMs = 1000;
constexpr unsigned kQuitWaitMs = 1000;

std::string FirstWord(const std::string& line) {
  std::istringstream words(line);
  std::string word;
  words >> word;
  return word;
}

}  // namespace

TavikSettingsClientImplMultiThreaded::TavikSettingsClientImplMultiThreaded(
    std::unique_ptr<TavikSettingsConnection> connection)
    : _pConnection(std::move(connection)),
      _requestMutex("TavikSettingsClientImpl::_requestMutex"),
      _sendMutex("sendMutex", 1, 0),
      _requestQueue("TavikSettingsClientImpl::_requestQueue", 1),
      _responseQueue("TavikSettingsClientImpl::_responseQueue", 1) {
  _pThread = std::make_unique<osa::Thread>("TavikSettings", this, 32768, 0);
  _pThread->Run();
}

TavikSettingsClientImplMultiThreaded::~TavikSettingsClientImplMultiThreaded() {
  {
    std::lock_guard<std::mutex> lock(_pauseMutex);
    _stop = true;
  }
  _pauseCv.notify_all();
  try {
    if (_sendMutex.TryLock(kQuitWaitMs)) {
      try {
        std::ostream* out = _pConnection->GetOutput();
        if (out != nullptr && _pConnection->IsReady()) {
          *out << "quit\n";
          out->flush();
        }
        // Holding sendMutex keeps the connection thread from closing the
        // connection meanwhile; the interrupt ends its wait for input.
        _pConnection->Interrupt();
      } catch (...) {
      }
      _sendMutex.Release();
    }
  } catch (...) {
  }
  _pThread->Join();
  _pThread.reset();
  // Requests still queued belong to nobody now.
  RemoteCommand* command = nullptr;
  while (_requestQueue.TryGetMsg(command, 0)) {
    delete command;
  }
  _pConnection.reset();
}

void TavikSettingsClientImplMultiThreaded::Pause(unsigned ms) {
  std::unique_lock<std::mutex> lock(_pauseMutex);
  _pauseCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return _stop.load(); });
}

void TavikSettingsClientImplMultiThreaded::TakeSendMutex(const char* name) const {
  _sendMutex.Lock(_sendTimeout);
  // The connection thread gives sendMutex out only with both streams set. A
  // stream may fail at any moment (the peer went away while we waited); the
  // write then reports the lost connection instead.
  if (_pConnection->GetInput() == nullptr || _pConnection->GetOutput() == nullptr) {
    std::fprintf(stderr,
                 "TavikSettingsClientImplMultiThreaded::%s: invariant broken: take(_sendMutex) && "
                 "(!_pConnection->IsReady())\n",
                 name);
    std::abort();
  }
}

void TavikSettingsClientImplMultiThreaded::ReleaseSendMutex() const {
  try {
    _sendMutex.Release();
  } catch (...) {
    std::fprintf(stderr,
                 "TavikSettingsClientImplMultiThreaded: SemAutoLock: failed to release "
                 "semaphore!\n");
    std::abort();
  }
}

void TavikSettingsClientImplMultiThreaded::SendRequest(const char* name,
                                                       RemoteCommand& command) const {
  command.SendRequest(*_pConnection->GetOutput());
  if (_pConnection->GetOutput()->fail()) {
    // A request may have gone out in part: the connection is out of step.
    // The connection thread, woken while sendMutex keeps the connection
    // open, reconnects.
    _pConnection->Interrupt();
    throw osa::Exception("%s lost connection to tavik-settings-server", name);
  }
}

bool TavikSettingsClientImplMultiThreaded::RunCommand(
    const char* name, std::unique_ptr<RemoteCommand> command) const {
  _pLogger->Trace("%s", name);
  if (command->GetResponseWord().empty()) {
    TakeSendMutex(name);
    try {
      SendRequest(name, *command);
    } catch (...) {
      ReleaseSendMutex();
      throw;
    }
    ReleaseSendMutex();
    return true;
  }

  osa::MutexAutoLock request_lock(&_requestMutex);
  TakeSendMutex(name);
  try {
    assert(_requestQueue.Size() == 0);
    SendRequest(name, *command);
    // From here on the connection thread owns the command.
    _requestQueue.SendMsg(command.get());
    command.release();
  } catch (...) {
    ReleaseSendMutex();
    throw;
  }
  ReleaseSendMutex();
  ResponseStatus status;
  _responseQueue.GetMsg(status, kForever);
  if (!status.handled) {
    _pLogger->Error("%s failed", name);
    throw osa::Exception("%s failed to communicate with tavik-settings-server", name);
  }
  return status.result;
}

void TavikSettingsClientImplMultiThreaded::GetSettings(const GroupNameCollection& groups,
                                                       core::IniFile& out) const {
  RunCommand("GetSettings", std::make_unique<GetSettingsCommand>(&groups, &out));
}

void TavikSettingsClientImplMultiThreaded::MergeSettings(const core::IniFile& ini, unsigned flags) {
  RunCommand("MergeSettings", std::make_unique<MergeCommand>(&ini, flags));
}

bool TavikSettingsClientImplMultiThreaded::TestAndMerge(const core::IniFile& test,
                                                        const core::IniFile& merge) {
  return RunCommand("TestAndMerge", std::make_unique<TestAndMergeCommand>(&test, &merge));
}

void TavikSettingsClientImplMultiThreaded::OverwriteSettings(const GroupNameCollection& groups,
                                                             const core::IniFile& ini) {
  RunCommand("OverwriteSettings", std::make_unique<OverwriteCommand>(&groups, &ini));
}

void TavikSettingsClientImplMultiThreaded::RestoreToDefaults(const GroupNameCollection& groups) {
  RunCommand("RestoreToDefaults", std::make_unique<RestoreToDefaultsCommand>(&groups));
}

void TavikSettingsClientImplMultiThreaded::Subscribe(IChangeCallback* callback,
                                                     const GroupNameCollection& groups) {
  _pLogger->Trace("Subscribe");
  RemoteCommand::CheckNames(groups);
  TakeSendMutex("Subscribe");
  try {
    std::ostream* out = _pConnection->GetOutput();
    *out << "subscribe\n";
    for (const std::string& group : groups) {
      *out << group << '\n';
    }
    *out << ".\n";
    out->flush();
  } catch (...) {
    ReleaseSendMutex();
    throw;
  }
  ReleaseSendMutex();
  _dispatcher.AddCallback(callback, groups);
}

void TavikSettingsClientImplMultiThreaded::Run() {
  while (!_stop) {
    _pLogger->Information("(re)Connecting to tavik-setting server");
    try {
      _pConnection->EnsureConnection(kConnectAttempts);
    } catch (const std::exception& e) {
      _pLogger->Warning("Connect() failed: %s", e.what());
    } catch (...) {
      _pLogger->Warning("Connect() failed: %s", "unknown");
    }
    if (_pConnection->GetInput() == nullptr || _pConnection->GetOutput() == nullptr) {
      _pLogger->Warning("Attempting to reconnect in 1 second");
      Pause(kReconnectPauseMs);
      continue;
    }
    bool released = false;
    try {
      GroupNameCollection subscribed;
      _dispatcher.GetAllSubscribedGroups(subscribed);
      if (!subscribed.empty()) {
        _pLogger->Information("Resubscribing %d groups", static_cast<int>(subscribed.size()));
        std::ostream& out = *_pConnection->GetOutput();
        out << "subscribe\n";
        for (const std::string& group : subscribed) {
          out << group << '\n';
        }
        out << ".\n";
        out.flush();
      }
      _pLogger->Information("Connected to tavik-settings-server, releasing semaphore");
      ReleaseSendMutex();
      released = true;
      ReadLoop();
    } catch (const std::exception& e) {
      _pLogger->Error("Caught %s", e.what());
    }
    ConnectionLost(released);
  }
}

void TavikSettingsClientImplMultiThreaded::ReadLoop() {
  std::istream* in = _pConnection->GetInput();
  std::string line;
  // Only the input is this thread's to look at: the output's state belongs to
  // the caller writing on it, who interrupts this read when a write fails.
  while (std::getline(*in, line)) {
    if (line.empty()) {
      throw osa::Exception(std::string(
          "Unexpected empty line returned from tcp connection with tavik-settings-server"));
    }
    const std::string word = FirstWord(line);
    if (word == "async") {
      GroupNameCollection groups;
      common::readDelimitedValues(in, std::inserter(groups, groups.end()));
      core::IniFile settings;
      {
        stl::DelimitedIstream block(in, ".");
        settings.LoadFromStream(block);
      }
      try {
        _dispatcher.OnChange(groups, settings);
      } catch (const std::exception& e) {
        // The notice was read whole; the connection is still in step.
        _pLogger->Error("Caught %s", e.what());
      }
      continue;
    }
    RemoteCommand* command = nullptr;
    _sendMutex.Lock(kForever);
    const bool pending = _requestQueue.TryGetMsg(command, kRequestHandOverMs);
    ReleaseSendMutex();
    if (!pending) {
      _pLogger->Error("Message received without corresponding request");
      continue;
    }
    ResponseStatus status;
    if (!command->GetResponseWord().empty() && command->GetResponseWord() == word) {
      status.handled = true;
      try {
        status.result = command->HandleResponse(*in);
      } catch (const std::exception& e) {
        _pLogger->Error("Exception handling response from server: %s", e.what());
        status.result = false;
      }
    }
    delete command;
    _responseQueue.SendMsg(status);
  }
}

void TavikSettingsClientImplMultiThreaded::ConnectionLost(bool released) {
  if (released) {
    _sendMutex.Lock(kForever);
  }
  if (!_stop) {
    Pause(kReconnectPauseMs);
  }
  RemoteCommand* command = nullptr;
  while (_requestQueue.TryGetMsg(command, 0)) {
    _pLogger->Information("cleaning request queue");
    delete command;
    _responseQueue.SendMsg(ResponseStatus{});
  }
  _pConnection->CloseConnection();
  _pConnection->ClearStreams();
}

}  // namespace tavik::settings::client
