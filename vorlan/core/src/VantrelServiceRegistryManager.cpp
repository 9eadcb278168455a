#include "tavik/vorlan/VantrelServiceRegistryManager.h"

#include <cctype>
#include <exception>
#include <sstream>

#include "VantrelServiceRegistryManagerImpl.h"
#include "json/elements.h"
#include "json/writer.h"
#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/ServiceSourceFactories.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/XmlAttributeText.h"
#include "tavik/vorlan/imp/MsgBusImp.h"
#include "tavik/xml/XmlReader.h"

namespace tavik::vorlan {

namespace {
constexpr const char* kUndefinedDeviceType = "Undefined";

json::Object ServiceToJson(const VantrelService& service) {
  json::Object object;
  object["serviceId"] = json::String(service.GetId());
  object["ns"] = json::String(service.GetNamespace());
  object["url"] = json::String(service.GetUrl());
  object["eventUrl"] = json::String(service.GetEventUrl());
  object["scpdUrl"] = json::String(service.GetScpdUrl());
  object["enabled"] = json::Boolean(service.IsEnabled());
  return object;
}

json::Array ServicesToJson(const std::list<VantrelService>& services) {
  json::Array array;
  for (const auto& service : services)
    array.Insert(ServiceToJson(service));
  return array;
}

std::string WriteCompact(const json::Object& root) {
  std::ostringstream out;
  json::Writer::WriteOneLine(root, out);
  return out.str();
}

std::string Strip(const std::string& text) {
  std::string::size_type begin = 0;
  std::string::size_type end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
    ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
    --end;
  return text.substr(begin, end - begin);
}
}  // namespace

VantrelServiceRegistryManagerImpl::VantrelServiceRegistryManagerImpl(
    VorlanEnv* env, core::IVoidDelegate0* on_state_change)
    : env_(env),
      logger_(core::Logger::GetLogger("VantrelServiceRegistryManager")),
      cost_factory_(std::make_unique<ResourceCostFactory>(env)),
      enabled_factory_(std::make_unique<ServiceEnabledSourceFactory>(env)) {
  if (on_state_change != nullptr) {
    on_state_change_.AddDelegate(on_state_change);
  } else {
    server_.reset(IVantrelServicesProvider::CreateServer(&imp::MsgBusImp::GetMsgBus(env_), this));
  }
}

VantrelServiceRegistryManagerImpl::~VantrelServiceRegistryManagerImpl() {
  try {
    CleanupServices();
  } catch (...) {
    logger_->Debug("An error occurred while destructing VantrelServiceManagerImpl");
  }
}

std::string VantrelServiceRegistryManagerImpl::GetAllServices() const { return SerializeServices(); }

std::string VantrelServiceRegistryManagerImpl::GetServicesByDeviceType(
    const std::string& device_type) const {
  return SerializeServicesByDeviceType(device_type);
}

void VantrelServiceRegistryManagerImpl::InitFromFile(const std::string& path) {
  logger_->Information("Loading services config file: %s", path.c_str());
  Init(core::StringUtil::ReadTextFile(path));
}

void VantrelServiceRegistryManagerImpl::Init(const std::string& xml) {
  std::lock_guard<std::mutex> lock(mutex_);
  xml::XmlReader reader(xml);
  while (reader.ReadToFollowing("service", ""))
    RegisterServiceFromElement(reader);
}

void VantrelServiceRegistryManagerImpl::RegisterServiceFromElement(xml::XmlReader& reader) {
  const std::string device_type = GetXmlAttributeText(reader, "deviceType");
  const std::string name = GetXmlAttributeText(reader, "name");
  const std::string id = GetXmlAttributeText(reader, "serviceId");
  const std::string url = GetXmlAttributeText(reader, "url");
  const std::string scpd_url = GetXmlAttributeText(reader, "scpdUrl");
  const std::string event_url = GetXmlAttributeText(reader, "eventUrl");
  const std::string ns = GetXmlAttributeText(reader, "ns");
  const std::pair<const char*, const std::string*> kRequired[] = {
      {"name", &name}, {"serviceId", &id}, {"url", &url}, {"ns", &ns}};
  for (const auto& [attribute, value] : kRequired) {
    if (value->empty())
      throw osa::Exception("Missing required attribute '%s'", attribute);
  }
  std::unique_ptr<IServiceEnabledSource> enabled(enabled_factory_->CreateSource(name));
  std::unique_ptr<IServiceResourceCostSource> cost(cost_factory_->CreateResourceCostSource(name));
  VantrelService service(id, url, name, scpd_url, event_url, ns, enabled.release(),
                         cost.release());
  AddStateChangeListener(service);
  logger_->Trace("Registering Service '%s'", id.c_str());
  services_[device_type.empty() ? kUndefinedDeviceType : device_type].push_back(service);
}

void VantrelServiceRegistryManagerImpl::AddStateChangeListener(const VantrelService& service) {
  if (IServiceEnabledSource* source = service.GetEnabledSource())
    source->AddListener(core::CreateDelegate(this, &VantrelServiceRegistryManagerImpl::OnStateChange));
}

void VantrelServiceRegistryManagerImpl::RemoveStateChangeListener(const VantrelService& service) {
  if (IServiceEnabledSource* source = service.GetEnabledSource())
    source->RemoveListener(this);
}

void VantrelServiceRegistryManagerImpl::OnStateChange(bool /*enabled*/) const {
  FireServiceStateChange();
}

void VantrelServiceRegistryManagerImpl::FireServiceStateChange() const {
  on_state_change_.FireEvent();
}

void VantrelServiceRegistryManagerImpl::CleanupServices() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [type, services] : services_) {
    for (const auto& service : services)
      RemoveStateChangeListener(service);
  }
  services_.clear();
}

const VantrelService* VantrelServiceRegistryManagerImpl::TryGetServiceByNamespace(
    const std::string& ns) const {
  const std::string wanted = Strip(ns);
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [type, services] : services_) {
    for (const auto& service : services) {
      if (service.GetNamespace() == wanted)
        return &service;
    }
  }
  return nullptr;
}

std::string VantrelServiceRegistryManagerImpl::SerializeServices() const {
  json::Array device_types;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [type, services] : services_) {
      json::Object device_type;
      device_type["deviceType"] = json::String(type);
      device_type["services"] = ServicesToJson(services);
      device_types.Insert(device_type);
    }
  }
  json::Object root;
  root["deviceTypes"] = device_types;
  return WriteCompact(root);
}

std::string VantrelServiceRegistryManagerImpl::SerializeServicesByDeviceType(
    const std::string& device_type) const {
  json::Object root;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = services_.find(device_type);
    if (found == services_.end())
      throw osa::Exception("Device type '%s' not found", device_type.c_str());
    root["services"] = ServicesToJson(found->second);
  }
  return WriteCompact(root);
}

VantrelServiceRegistryManager::VantrelServiceRegistryManager(VorlanEnv* env)
    : impl_(std::make_shared<VantrelServiceRegistryManagerImpl>(env, nullptr)) {}

VantrelServiceRegistryManager::VantrelServiceRegistryManager(VorlanEnv* env,
                                                             core::IVoidDelegate0* on_state_change)
    : impl_(std::make_shared<VantrelServiceRegistryManagerImpl>(env, on_state_change)) {}

VantrelServiceRegistryManager::VantrelServiceRegistryManager(
    const VantrelServiceRegistryManager& other) = default;
VantrelServiceRegistryManager& VantrelServiceRegistryManager::operator=(
    const VantrelServiceRegistryManager& other) = default;
VantrelServiceRegistryManager::~VantrelServiceRegistryManager() = default;

VantrelServiceRegistryManager& VantrelServiceRegistryManager::SummonFrom(VorlanEnv* env) {
  return env->SummonImpAs<VantrelServiceRegistryManager>();
}

VantrelServiceRegistryManager* VantrelServiceRegistryManager::TrySummonsFrom(VorlanEnv* env) {
  return env->TrySummonImpAs<VantrelServiceRegistryManager>();
}

void VantrelServiceRegistryManager::InitFromFile(const std::string& path) const {
  impl_->InitFromFile(path);
}

void VantrelServiceRegistryManager::Init(const std::string& xml) const { impl_->Init(xml); }

const VantrelServiceRegistryManager::ServiceMap& VantrelServiceRegistryManager::GetServices()
    const {
  return impl_->GetServices();
}

const VantrelService* VantrelServiceRegistryManager::TryGetServiceByNamespace(
    const std::string& ns) const {
  return impl_->TryGetServiceByNamespace(ns);
}

std::string VantrelServiceRegistryManager::SerializeServices() const {
  return impl_->SerializeServices();
}

std::string VantrelServiceRegistryManager::SerializeServicesByDeviceType(
    const std::string& device_type) const {
  return impl_->SerializeServicesByDeviceType(device_type);
}

}  // namespace tavik::vorlan
