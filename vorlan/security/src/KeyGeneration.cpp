// The key generation worker of the certificate store and the key status
// event.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "CertificatesImpl.h"
#include "tavik/core/Logger.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/onvif/eventing/Message.h"
#include "tavik/vorlan/onvif/eventing/SubscriptionManagerImp.h"
#include "tavik/vorlan/onvif/eventing/TopicSet.h"
#include "tavik/vorlan/onvif/eventing/WsTopic.h"

extern char** environ;

namespace tavik::vorlan::imp {
std::string CertificatesImp::Impl::BesideThisProgram(const char* name) {
  char self[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  std::string path = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
  const std::size_t slash = path.rfind('/');
  return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/" + name;
}

namespace {

// The poll period, slept through signals (a signal must not end the worker).
void Pause() {
  std::this_thread::sleep_for(std::chrono::milliseconds(CertificatesImp::Impl::kPollMilliseconds));
}

}  // namespace

int CertificatesImp::Impl::EstimateSeconds(unsigned length) {
  const int steps = static_cast<int>(0.5 + 2.22e-12 * std::pow(static_cast<double>(length), 3.7));
  return std::max(5, 5 * steps);
}

void CertificatesImp::Impl::RegisterKeyStatusTopic() {
  if (!_env->topicSet)
    return;
  _env->topicSet->Register(kKeyStatusTopic)
      .AddSourceDescription("KeyID", "tas:KeyID", true)
      .AddDataDescription("OldStatus", "tas:KeyStatus", true)
      .AddDataDescription("NewStatus", "tas:KeyStatus", true);
}

void CertificatesImp::Impl::SendKeyEvent(const std::string& key_id,
                                         CertificateUtil::KeyState state) const {
  try {
    auto& manager = onvif::eventing::SubscriptionManagerImp::SummonFrom(_env);
    onvif::eventing::Message message(
        _env, onvif::eventing::WsTopic(kKeyStatusTopic, false, nullptr), _env->Now());
    message.AddSource("KeyID", key_id);
    message.AddData("OldStatus", std::string("generating"));
    message.AddData("NewStatus", CertificateUtil::KeyStateToOnvif(state));
    manager.OnMessage(message);
  } catch (const std::exception& e) {
    _logger->Warning("SendKeyEvent: no key status event for \"%s\": %s", key_id.c_str(), e.what());
  }
}

pid_t CertificatesImp::Impl::SpawnKeyGenerator(const KeyGen& entry) {
  std::string file;
  try {
    file = ToFileName(entry.keyId, 'k');
  } catch (int) {
    return -1;
  }
  if (mkdir(_certsDirectory.c_str(), 0700) != 0 && errno != EEXIST)
    return -1;
  // Everything the child needs is made before it exists: between the clone
  // and the exec it only makes system calls.
  const std::string bits = std::to_string(entry.length);
  std::vector<std::string> args{_keyGenerator, entry.isRsa ? "rsa" : "dsa", bits, file};
  std::vector<char*> argv;
  for (auto& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  const char* program = _keyGenerator.c_str();
  int pidfd = -1;
  // A pidfd of our own child: signals reach it even when another part of
  // the process has reaped it and its pid has been reused.
  const long pid = syscall(SYS_clone, CLONE_PIDFD | SIGCHLD, nullptr, &pidfd, nullptr, nullptr);
  if (pid == 0) {
    syscall(SYS_close_range, 3u, ~0u, 0u);
    execve(program, argv.data(), environ);
    _exit(127);
  }
  if (pid < 0)
    return -1;
  _keyGenPidFd = pidfd;
  return static_cast<pid_t>(pid);
}

void CertificatesImp::Impl::KillKeyGenerator() {
  if (_keyGenPid <= 0)
    return;
  if (_keyGenPidFd >= 0)
    syscall(SYS_pidfd_send_signal, _keyGenPidFd, SIGKILL, nullptr, 0u);
  // Killed: the wait is short. ECHILD: reaped elsewhere.
  while (waitpid(_keyGenPid, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (_keyGenPidFd >= 0)
    close(_keyGenPidFd);
  _keyGenPidFd = -1;
  _keyGenPid = 0;
}

void CertificatesImp::Impl::RemoveKeyFiles(const std::string& key_id) {
  try {
    const std::string file = ToFileName(key_id, 'k');
    unlink(file.c_str());
    unlink((file + ".part").c_str());
  } catch (int) {
  }
}

void CertificatesImp::Impl::FinishKeyGeneration(const std::string& current) {
  const auto record = _keys.find(current);
  if (record == _keys.end()) {
    RemoveKeyFiles(current);
    return;
  }
  try {
    WriteKeyToTavikSettings(current);
  } catch (const std::exception& e) {
    _logger->Error("Run: cannot clear \"Generating\" of key \"%s\": %s", current.c_str(), e.what());
  }
  const std::string file = ToFileName(current, 'k');
  record->second->SetValues(nullptr, file);
  const CertificateUtil::KeyState state = record->second->_state;
  if (state != CertificateUtil::Ok)
    RemoveKeyFiles(current);
  SendKeyEvent(current, state);
  _waitForKeyGen.Signal("Run", __LINE__);
}

void CertificatesImp::Impl::PollKeyGenerator(std::string& current) {
  _keyLock.Release("Run", __LINE__);
  Pause();
  _keyLock.Lock("Run", __LINE__);
  if (!_keyGenQueue.empty() && _keyGenQueue.front().keyId == current &&
      _keyGenQueue.front().length == 0 && _keyGenQueue.front().seconds == 0) {
    _keyGenQueue.pop_front();
    KillKeyGenerator();
    RemoveKeyFiles(current);
    current.clear();
    return;
  }
  int status = 0;
  const pid_t waited = waitpid(_keyGenPid, &status, WNOHANG);
  if (waited == 0 || (waited < 0 && errno == EINTR)) {
    const VorlanTime now = _env->Now();
    if (_keyGenDue < now)
      _keyGenDue = now + Duration::FromSeconds(5);
    return;
  }
  // Ended (or reaped by someone else: ECHILD).
  if (waited > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 127)
    _logger->Error("Run: the key generator \"%s\" could not be started", _keyGenerator.c_str());
  if (_keyGenPidFd >= 0)
    close(_keyGenPidFd);
  _keyGenPidFd = -1;
  _keyGenPid = 0;
  _keyGenDue = _env->Now();
  FinishKeyGeneration(current);
  current.clear();
}

void CertificatesImp::Impl::Run() {
  _keyLock.Lock("Run", __LINE__);
  _running = true;
  _waitForKeyGen.Signal("Run", __LINE__);
  std::string current;
  while (_running) {
    if (_keyGenPid > 0) {
      PollKeyGenerator(current);
      continue;
    }
    if (_keyGenQueue.empty()) {
      _waitForQueue.Wait(_keyLock, "Run", __LINE__);
      continue;
    }
    const KeyGen entry = _keyGenQueue.front();
    if (entry.length == 0 && entry.seconds == 0) {
      RemoveKeyFiles(entry.keyId);
      _keyGenQueue.pop_front();
      continue;
    }
    current = entry.keyId;
    _keyGenDue = _env->Now() + Duration::FromSeconds(entry.seconds);
    const pid_t pid = SpawnKeyGenerator(entry);
    if (pid > 0) {
      _logger->Debug("Run: generating key \"%s\" (%s, %u bits) in process %d", current.c_str(),
                     entry.isRsa ? "RSA" : "DSA", entry.length, static_cast<int>(pid));
      _keyGenPid = pid;
      _keyGenQueue.pop_front();
      continue;
    }
    _logger->Error("Run: cannot start the key generator for \"%s\"", current.c_str());
    _keyGenPid = 0;
    RemoveKeyFiles(current);
    const auto record = _keys.find(current);
    if (record != _keys.end())
      record->second->SetValues(nullptr, ToFileName(current, 'k'));
    SendKeyEvent(current, CertificateUtil::Corrupt);
    try {
      WriteKeyToTavikSettings(current);
    } catch (const std::exception& e) {
      _logger->Error("Run: cannot clear \"Generating\" of key \"%s\": %s", current.c_str(),
                     e.what());
    }
    _waitForKeyGen.Signal("Run", __LINE__);
    // The entry stays at the front; the next attempt comes after a poll
    // period, with the lock released.
    _keyLock.Release("Run", __LINE__);
    Pause();
    _keyLock.Lock("Run", __LINE__);
  }
  if (_keyGenPid > 0) {
    KillKeyGenerator();
    RemoveKeyFiles(current);
  }
  _workerEnded = true;
  _waitForKeyGen.Signal("Run", __LINE__);
  _keyLock.Release("Run", __LINE__);
}

}  // namespace tavik::vorlan::imp
