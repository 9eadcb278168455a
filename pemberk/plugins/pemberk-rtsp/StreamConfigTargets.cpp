#include "StreamConfigTargets.h"

#include <boost/asio/ip/address.hpp>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "tavik/core/Logger.h"
#include "vmark/interfaces/ApiHelpers.h"

namespace tavik::pemberk {

namespace {

constexpr unsigned int kKeepSourcePort = 0xFFFFFFFFu;

bool IsMulticastText(const char* text) {
  boost::system::error_code error;
  const boost::asio::ip::address address = boost::asio::ip::make_address(text, error);
  if (error) {
    return false;
  }
  if (address.is_v4()) {
    return (address.to_v4().to_bytes()[0] & 0xF0) == 0xE0;
  }
  return address.to_v6().to_bytes()[0] == 0xFF;
}

}  // namespace

RtpStreamController::RtpStreamConfigTarget::RtpStreamConfigTarget(RtpStreamController* controller)
    : VmarkApiRtpStreamConfigTargetImplBase(nullptr), controller_(controller) {}

vmark_core_status RtpStreamController::RtpStreamConfigTarget::getConfig(
    char** address, unsigned int* multicastPort, unsigned int* ttl, unsigned int* sourcePort,
    unsigned int* dscp, unsigned int* mtu) {
  // The six values are read together, against a concurrent set_config.
  std::lock_guard<std::mutex> lock(controller_->streamerLock);
  const std::string text = controller_->getMulticastAddr().to_string();
  const unsigned int port = static_cast<unsigned int>(controller_->getRtpMulticastPortNum());
  const unsigned int source = static_cast<unsigned int>(controller_->getSourcePort());
  const unsigned int hops = static_cast<unsigned int>(controller_->getMulticastTTL());
  const unsigned int d = static_cast<unsigned int>(controller_->getDscp());
  const unsigned int m = static_cast<unsigned int>(controller_->getMaxPacketSize());
  char* copy = strdup(text.c_str());
  if (copy == nullptr) {
    throw std::bad_alloc();
  }
  *address = copy;
  *multicastPort = port;
  *sourcePort = source;
  *ttl = hops;
  *dscp = d;
  *mtu = m;
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RtpStreamController::RtpStreamConfigTarget::testConfig(
    const char* address, unsigned int multicastPort, unsigned int ttl, unsigned int sourcePort,
    unsigned int dscp, unsigned int /*mtu*/) {
  if (sourcePort == kKeepSourcePort) {
    sourcePort = 0;
  }
  if (address != nullptr && address[0] != '\0' && !IsMulticastText(address)) {
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  }
  if (multicastPort > 65535 || multicastPort % 2 != 0 || ttl > 255 || sourcePort > 65535 ||
      dscp > 63) {
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  }
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RtpStreamController::RtpStreamConfigTarget::setConfig(
    const char* address, unsigned int multicastPort, unsigned int ttl, unsigned int sourcePort,
    unsigned int dscp, unsigned int mtu) {
  vmark_core_status status = testConfig(address, multicastPort, ttl, sourcePort, dscp, mtu);
  if (status != VMARK_CORE_STATUS_NO_ERROR) {
    return status;
  }
  char* currentAddress = nullptr;
  if (address == nullptr || multicastPort == 0 || ttl == 0 || sourcePort == kKeepSourcePort ||
      dscp == 0 || mtu == 0) {
    unsigned int port = 0;
    unsigned int hops = 0;
    unsigned int source = 0;
    unsigned int d = 0;
    unsigned int m = 0;
    status = getConfig(&currentAddress, &port, &hops, &source, &d, &m);
    if (status != VMARK_CORE_STATUS_NO_ERROR) {
      std::free(currentAddress);
      return status;
    }
    if (address == nullptr) {
      address = currentAddress;
    }
    multicastPort = multicastPort == 0 ? port : multicastPort;
    ttl = ttl == 0 ? hops : ttl;
    sourcePort = sourcePort == kKeepSourcePort ? source : sourcePort;
    dscp = dscp == 0 ? d : dscp;
    mtu = mtu == 0 ? m : mtu;
  }
  try {
    controller_->changeRtpSettings(address, static_cast<unsigned short>(multicastPort),
                                   static_cast<unsigned short>(sourcePort),
                                   static_cast<unsigned char>(ttl), dscp, mtu);
  } catch (const VmarkApiException& e) {
    controller_->logger->Error("%s", e.what());
    std::free(currentAddress);
    return e.status();
  } catch (...) {
    std::free(currentAddress);
    throw;
  }
  std::free(currentAddress);
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RtpStreamController::RtpStreamConfigTarget::getResourceModel(
    unsigned int* minConnections, int* resourcesPerStream, double* tcpResourceFirstStreamScalar,
    double* tcpResourceScalar) {
  int m = 0;
  controller_->getResourceModel(m, *resourcesPerStream, *tcpResourceFirstStreamScalar,
                                *tcpResourceScalar);
  *minConnections = static_cast<unsigned int>(m);
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RtpStreamController::RtpStreamConfigTarget::setResourceModel(
    unsigned int minConnections, int resourcesPerStream, double tcpResourceFirstStreamScalar,
    double tcpResourceScalar) {
  controller_->updateResourceModel(static_cast<int>(minConnections), resourcesPerStream,
                                   tcpResourceFirstStreamScalar, tcpResourceScalar);
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RtpStreamController::RtpStreamConfigTarget::getEnabled(unsigned char* enabled) {
  *enabled = controller_->enabled ? 1 : 0;
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RtpStreamController::RtpStreamConfigTarget::setEnabled(unsigned char enabled) {
  controller_->setEnabled(enabled != 0);
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RtpStreamController::RtpStreamConfigTarget::getAutoStartMulticast(
    unsigned char* autostart) {
  *autostart = controller_->getAutoStartMulticast() ? 1 : 0;
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RtpStreamController::RtpStreamConfigTarget::setAutoStartMulticast(
    unsigned char autostart) {
  controller_->setAutoStartMulticast(autostart != 0);
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RtpStreamController::RtpStreamConfigTarget::setSynchronizationPoint() {
  // The RTSP status of the request is of no interest to the caller.
  controller_->testAndSetParameter("force.iframe", "", true);
  return VMARK_CORE_STATUS_NO_ERROR;
}

RtpStreamController::CastrelStreamConfigTarget::CastrelStreamConfigTarget(
    RtpStreamController* controller)
    : VmarkApiCastrelStreamConfigTargetImplBase(nullptr), controller_(controller) {}

vmark_core_status RtpStreamController::CastrelStreamConfigTarget::getSigningMode(
    unsigned int* mode) {
  *mode = static_cast<unsigned int>(controller_->getCastrelVideoSigningMode());
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RtpStreamController::CastrelStreamConfigTarget::setSigningMode(
    unsigned int mode) {
  if (mode > kSignAll) {
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  }
  controller_->setCastrelVideoSigningMode(static_cast<frame_signing_mode>(mode));
  return VMARK_CORE_STATUS_NO_ERROR;
}

}  // namespace tavik::pemberk
