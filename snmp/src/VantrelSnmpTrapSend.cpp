#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "VantrelSnmp.h"

VantrelSnmpTrapSend* VantrelSnmpTrapSend::_pInstance = nullptr;

VantrelSnmpTrapSend::VantrelSnmpTrapSend()
    : _logger(tavik::core::Logger::GetLogger("VantrelSnmp")) {
  if (_pInstance != nullptr) {
    _logger->Error("%s: Duplicate instance, exiting!", "VantrelSnmpTrapSend");
    exit(-1);
  }
  _pInstance = this;
  tavik::core::Logger::EnableDebugLogging();
  _logger->Trace("%s: Enter", "VantrelSnmpTrapSend");
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    _logger->Error("%s: Could not create pipe!", "VantrelSnmpTrapSend");
  } else {
    _readFd = fds[0];
    _writeFd = fds[1];
    if (register_readfd(_readFd, &VantrelSnmpTrapSend::snmpMainCallback, nullptr) != 0) {
      _logger->Error("%s: Couldn't register the callback function for sending traps!",
                     "VantrelSnmpTrapSend");
    }
  }
  _logger->Trace("%s: Done.", "VantrelSnmpTrapSend");
}

VantrelSnmpTrapSend::~VantrelSnmpTrapSend() {
  if (_readFd >= 0) {
    unregister_readfd(_readFd);
    close(_readFd);
    _readFd = -1;
  }
  if (_writeFd >= 0) {
    close(_writeFd);
    _writeFd = -1;
  }
  _logger = nullptr;
  while (!_queue.empty()) {
    snmp_free_varbind(_queue.front());
    _queue.pop();
  }
  if (_pInstance == this)
    _pInstance = nullptr;
}

int VantrelSnmpTrapSend::send_v2trap(netsnmp_variable_list* list) {
  _logger->Trace("%s: enter...", "send_v2trap");
  if (_writeFd < 0) {
    // Without a pipe nothing would ever send the list: drop it now.
    _logger->Error("%s: no pipe, trap dropped", "send_v2trap");
    snmp_free_varbind(list);
    return 0;
  }
  _lock.Lock();
  _queue.push(list);
  _lock.Release();
  const char byte = '1';
  ssize_t n;
  do {
    n = write(_writeFd, &byte, 1);
  } while (n < 0 && errno == EINTR);
  _logger->Trace("%s: Done.", "send_v2trap");
  return 0;
}

void VantrelSnmpTrapSend::snmpMainCallback(int fd, void* data) {
  (void)fd;
  (void)data;
  if (_pInstance == nullptr)
    return;
  _pInstance->_logger->Trace("%s: enter...", "snmpMainCallback");
  _pInstance->CallSnmpSendTrap();
  _pInstance->_logger->Trace("%s: Done.", "snmpMainCallback");
}

void VantrelSnmpTrapSend::CallSnmpSendTrap() {
  _logger->Trace("%s: enter...", "CallSnmpSendTrap");
  _lock.Lock();
  while (!_queue.empty()) {
    char byte;
    ssize_t n;
    do {
      n = read(_readFd, &byte, 1);
    } while (n < 0 && errno == EINTR);
    netsnmp_variable_list* list = _queue.front();
    _logger->Information("%s: Calling into snmp code to send trap.", "CallSnmpSendTrap");
    ::send_v2trap(list);
    snmp_free_varbind(list);
    _logger->Information("%s: Removing from queue...", "CallSnmpSendTrap");
    _queue.pop();
  }
  _lock.Release();
  _logger->Trace("%s: Done.", "CallSnmpSendTrap");
}
