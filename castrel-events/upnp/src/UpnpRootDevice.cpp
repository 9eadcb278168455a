#include "castrel/events/UpnpRootDevice.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "castrel/events/SimpleXml.h"
#include "castrel/events/VantrelServicesHelper.h"
#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Mutex.h"

namespace castrel::events {
namespace {

constexpr const char* kDeviceNamespace = "urn:schemas-upnp-org:device-1-0";
constexpr const char* kBasicDevice = "urn:schemas-upnp-org:device:Basic:1";

// Owners of the libxml2 objects, so every path frees them.
struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct ContextFree {
  void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};
struct ObjectFree {
  void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
};
using XPathResult = std::unique_ptr<xmlXPathObject, ObjectFree>;

std::string NodeText(xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  if (content == nullptr) {
    return "";
  }
  std::string text(reinterpret_cast<const char*>(content));
  xmlFree(content);
  return text;
}

// Writes all of `text` to `fd`; false on failure.
bool WriteAll(int fd, const std::string& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

class UpnpRootDevice::UpnpRootDeviceImpl {
 public:
  explicit UpnpRootDeviceImpl(tavik::interfaces::IVantrelServicesProvider* services)
      : logger(tavik::core::Logger::GetLogger("UpnpRootDevice")), helper(services),
        has_services(services != nullptr) {}

  void ReadDeviceInfo(xmlXPathContext* context, xmlNode* element, const std::string& url,
                      UpnpDevice& device);

  tavik::core::Logger* logger;
  UpnpDevice root;
  std::string checksum;
  bool generated = false;
  std::string url;
  tavik::osa::Mutex lock;
  VantrelServicesHelper helper;
  bool has_services;
};

void UpnpRootDevice::UpnpRootDeviceImpl::ReadDeviceInfo(xmlXPathContext* context,
                                                         xmlNode* element,
                                                         const std::string& url,
                                                         UpnpDevice& device) {
  const std::map<std::string, std::string UpnpDevice::*> fields = {
      {"deviceType", &UpnpDevice::deviceType},
      {"friendlyName", &UpnpDevice::friendlyName},
      {"manufacturer", &UpnpDevice::manufacturer},
      {"manufacturerURL", &UpnpDevice::manufacturerURL},
      {"modelDescription", &UpnpDevice::modelDescription},
      {"modelName", &UpnpDevice::modelName},
      {"modelNumber", &UpnpDevice::modelNumber},
      {"modelURL", &UpnpDevice::modelURL},
      {"serialNumber", &UpnpDevice::serialNumber},
      {"productSerial", &UpnpDevice::productSerial},
      {"numberStream", &UpnpDevice::numberStream},
      {"location", &UpnpDevice::location},
      {"serialized", &UpnpDevice::serialized},
      {"MAC", &UpnpDevice::MAC},
      {"UPC", &UpnpDevice::UPC},
      {"UDN", &UpnpDevice::UDN},
  };
  for (xmlNode* child = element->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) {
      continue;
    }
    const auto it = fields.find(reinterpret_cast<const char*>(child->name));
    if (it != fields.end()) {
      device.*(it->second) = NodeText(child);
    }
  }
  device.friendlyNameTemplate = device.friendlyName;
  device.descriptionUrl = url;
  if (!device.deviceType.empty() && device.deviceType != kBasicDevice && has_services) {
    std::string text;
    bool known = true;
    try {
      text = helper.GetServicesAsString(device.deviceType);
    } catch (const tavik::osa::Exception& e) {
      // The registry refuses a type it does not know; that must not keep the
      // camera from announcing itself. Any other failure still fails.
      const std::string unknown = "Device type '" + device.deviceType + "' not found";
      if (std::string(e.what()).find(unknown) == std::string::npos) {
        throw;
      }
      known = false;
      logger->Warning("No services for the device type %s: the registry does not know it",
                      device.deviceType.c_str());
    }
    if (known) {
      helper.GetServicesFromString(text, device.services);
    }
  }
  XPathResult embedded(xmlXPathNodeEval(
      element, reinterpret_cast<const xmlChar*>("D:deviceList/D:device"), context));
  if (embedded == nullptr) {
    throw tavik::osa::Exception("Unable to evaluate the embedded devices of " + url);
  }
  if (embedded->nodesetval != nullptr) {
    for (int i = 0; i < embedded->nodesetval->nodeNr; ++i) {
      device.devices.emplace_back();
      ReadDeviceInfo(context, embedded->nodesetval->nodeTab[i], url, device.devices.back());
    }
  }
}

UpnpRootDevice::UpnpRootDevice(tavik::interfaces::IVantrelServicesProvider* services)
    : impl_(std::make_unique<UpnpRootDeviceImpl>(services)) {}

UpnpRootDevice::~UpnpRootDevice() = default;

void UpnpRootDevice::GenerateFromXml(const std::string& url, const std::string& document) {
  tavik::osa::MutexAutoLock lock(&impl_->lock);
  if (impl_->generated) {
    return;
  }
  std::unique_ptr<xmlDoc, DocFree> doc(
      xmlReadMemory(document.data(), static_cast<int>(document.size()), "noname.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (doc == nullptr) {
    throw tavik::osa::Exception("Failed to parse " + url);
  }
  std::unique_ptr<xmlXPathContext, ContextFree> context(xmlXPathNewContext(doc.get()));
  if (context == nullptr) {
    throw tavik::osa::Exception("Unable to create new XPath context");
  }
  if (xmlXPathRegisterNs(context.get(), reinterpret_cast<const xmlChar*>("D"),
                         reinterpret_cast<const xmlChar*>(kDeviceNamespace)) != 0) {
    throw tavik::osa::Exception(std::string("Unable to register NS ") + kDeviceNamespace);
  }
  XPathResult devices(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>("//D:device"), context.get()));
  if (devices == nullptr) {
    throw tavik::osa::Exception("Unable to evaluate the devices of " + url);
  }
  if (devices->nodesetval == nullptr || devices->nodesetval->nodeNr == 0) {
    impl_->logger->Trace("Root device: %s was empty, not adding.", url.c_str());
    throw tavik::osa::Exception("Root device empty");
  }
  // Read into a fresh device, so a failure leaves the model as it was.
  UpnpDevice root;
  impl_->ReadDeviceInfo(context.get(), devices->nodesetval->nodeTab[0], url, root);
  impl_->root = std::move(root);
  impl_->generated = true;
  impl_->url = url;
  impl_->logger->Trace("Created root device from url: %s", url.c_str());
}

void UpnpRootDevice::SerializeToXml(const std::string& path) const {
  tavik::osa::MutexAutoLock lock(&impl_->lock);
  SimpleXml xml;
  xml.Start("root", std::pair<std::string, std::string>("xmlns", kDeviceNamespace));
  xml.Start("specVersion");
  xml.Write("major", "1");
  xml.Write("minor", "0");
  xml.End();
  impl_->root.SerializeTo(xml);
  xml.End();
  const std::string checksum = xml.GetMd5Sum();
  if (checksum == impl_->checksum) {
    return;
  }
  // A temporary file beside the output, renamed over it: readers see the old
  // or the new description, never half of one. The checksum moves only when
  // the new file is in place, so the VMS is never told of a description
  // nobody can fetch, and the next call retries.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    impl_->logger->Error("Cannot write the description %s: %s", path.c_str(), strerror(errno));
    return;
  }
  const bool written = WriteAll(fd, xml.GetXml()) && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
  const int saved = errno;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = written ? errno : saved;
    ::unlink(temporary.c_str());
    impl_->logger->Error("Cannot write the description %s: %s", path.c_str(), strerror(error));
    return;
  }
  impl_->checksum = checksum;
}

std::string UpnpRootDevice::GetLastSerializedChecksum() const {
  tavik::osa::MutexAutoLock lock(&impl_->lock);
  return impl_->checksum;
}

std::string UpnpRootDevice::GetUrl() const {
  tavik::osa::MutexAutoLock lock(&impl_->lock);
  return impl_->url;
}

tavik::osa::Mutex& UpnpRootDevice::GetLock() const {
  return impl_->lock;
}

const UpnpDevice& UpnpRootDevice::GetRootDevice() const {
  tavik::osa::MutexAutoLock lock(&impl_->lock);
  if (!impl_->generated) {
    throw tavik::osa::Exception("Error GetRootDevice: Not initialized, UpnpRootDevice = " +
                                impl_->url);
  }
  return impl_->root;
}

void UpnpRootDevice::GetDeviceList(std::list<const UpnpDevice*>& out) const {
  out.clear();
  out.push_back(&impl_->root);
  for (auto it = out.begin(); it != out.end(); ++it) {
    auto next = std::next(it);
    for (const UpnpDevice& child : (*it)->devices) {
      out.insert(next, &child);
    }
  }
}

void UpnpRootDevice::GetDeviceList(std::list<UpnpDevice*>& out) {
  out.clear();
  out.push_back(&impl_->root);
  for (auto it = out.begin(); it != out.end(); ++it) {
    auto next = std::next(it);
    for (UpnpDevice& child : (*it)->devices) {
      out.insert(next, &child);
    }
  }
}

const UpnpDevice* UpnpRootDevice::GetDevice(const std::string& text) const {
  tavik::osa::MutexAutoLock lock(&impl_->lock);
  std::list<const UpnpDevice*> devices;
  GetDeviceList(devices);
  for (const UpnpDevice* device : devices) {
    if (device->Contains(text)) {
      return device;
    }
  }
  return nullptr;
}

UpnpDevice* UpnpRootDevice::GetDevice(const std::string& text) {
  return const_cast<UpnpDevice*>(static_cast<const UpnpRootDevice*>(this)->GetDevice(text));
}

const UpnpService* UpnpRootDevice::GetService(const std::string& text) const {
  tavik::osa::MutexAutoLock lock(&impl_->lock);
  if (!impl_->generated) {
    throw tavik::osa::Exception("Error GetService: Not initialized, UpnpRootDevice = " +
                                impl_->url);
  }
  std::list<const UpnpDevice*> devices;
  GetDeviceList(devices);
  for (const UpnpDevice* device : devices) {
    for (const UpnpService& service : device->services) {
      if (service.Contains(text)) {
        return &service;
      }
    }
  }
  return nullptr;
}

std::ostream& operator<<(std::ostream& out, const UpnpRootDevice& root) {
  tavik::osa::MutexAutoLock lock(&root.impl_->lock);
  if (root.impl_->generated) {
    out << "\n" << std::string(61, '=') << "\n" << std::endl;
  }
  return out;
}

}  // namespace castrel::events
