#include "RtspServerConfigTarget.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <set>
#include <string>

#include "RtspServerMediaInterface.h"
#include "ServerMediaSubsession.h"
#include "tavik/core/Logger.h"
#include "vmark/rtsp/Server.h"

namespace tavik::pemberk {

namespace {

char* Copy(const std::string& text) {
  char* copy = strdup(text.c_str());
  if (copy == nullptr) {
    throw std::bad_alloc();
  }
  return copy;
}

using NameSet = std::set<std::string>;  // std::string compares byte-wise.

}  // namespace

RtspInterface::RtspServerConfigTarget::RtspServerConfigTarget(core::Logger* logger)
    : VmarkApiRtspServerConfigTargetImplBase(nullptr), logger_(logger) {}

vmark_core_status RtspInterface::RtspServerConfigTarget::getServerConfig(
    unsigned int* port, unsigned int* tunnelPort, unsigned int* timeoutSecs) {
  *port = _server->getServerPort();
  *tunnelPort = _server->getHttpTunnelServerPort();
  *timeoutSecs = _pServerMediaInterface->getSessionTimeoutSecs();
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RtspInterface::RtspServerConfigTarget::setServerConfig(unsigned int port,
                                                                         unsigned int tunnelPort,
                                                                         unsigned int timeoutSecs) {
  if (port > 65535 || tunnelPort > 65535) {
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  }
  try {
    changeServerSettings(static_cast<std::uint16_t>(port), static_cast<std::uint16_t>(tunnelPort),
                         timeoutSecs);
  } catch (const std::exception& e) {
    logger_->Warning("Failed attempt to change RTSP server settings: %s", e.what());
  }
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RtspInterface::RtspServerConfigTarget::getLiveVideoStreams(char*** names) {
  NameSet set;
  for (const auto& info :
       _pServerMediaInterface->describeLiveSubsessions(ServerMediaSubsession::kVideo)) {
    set.insert(info.controllerName);
  }
  char** list = vmark_core_alloc_string_array(static_cast<unsigned int>(set.size()));
  if (list == nullptr) {
    throw std::bad_alloc();
  }
  *names = list;
  std::size_t i = 0;
  for (const std::string& name : set) {
    list[i++] = Copy(name);
  }
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RtspInterface::RtspServerConfigTarget::getUriPresentationName(
    const char* videoStream, unsigned char audioStream, unsigned char metadataStream,
    unsigned char isMulticast, char** name) {
  const std::string wanted = videoStream != nullptr ? videoStream : "";
  const bool multicast = isMulticast != 0;
  NameSet v;
  NameSet o;
  NameSet a;
  NameSet m;
  for (const auto& info :
       _pServerMediaInterface->describeLiveSubsessions(ServerMediaSubsession::kVideo)) {
    if (info.multicast == multicast) {
      (info.controllerName == wanted ? v : o).insert(info.presentationName);
    }
  }
  for (const auto& info :
       _pServerMediaInterface->describeLiveSubsessions(ServerMediaSubsession::kAudio)) {
    if (info.multicast == multicast) {
      a.insert(info.presentationName);
    }
  }
  for (const auto& info :
       _pServerMediaInterface->describeLiveSubsessions(ServerMediaSubsession::kMetadata)) {
    if (info.multicast == multicast) {
      m.insert(info.presentationName);
    }
  }
  NameSet candidates = v;
  auto require = [&candidates](const NameSet& set) {
    NameSet kept;
    std::set_intersection(candidates.begin(), candidates.end(), set.begin(), set.end(),
                          std::inserter(kept, kept.end()));
    candidates.swap(kept);
  };
  auto exclude = [&candidates](const NameSet& set) {
    for (const std::string& n : set) {
      candidates.erase(n);
    }
  };
  if (audioStream != 0) {
    require(a);
  }
  if (metadataStream != 0) {
    require(m);
  }
  exclude(o);
  if (audioStream == 0) {
    exclude(a);
  }
  if (metadataStream == 0) {
    exclude(m);
  }
  *name = Copy(candidates.empty() ? std::string() : *candidates.begin());
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RtspInterface::RtspServerConfigTarget::getAvailableResource(int* leftover) {
  *leftover = _pServerMediaInterface->getResourceLimit();
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RtspInterface::RtspServerConfigTarget::setAvailableResource(int leftover) {
  if (leftover < -1) {
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  }
  _pServerMediaInterface->setResourceLimit(leftover);
  return VMARK_CORE_STATUS_NO_ERROR;
}

}  // namespace tavik::pemberk
