#include "tavik/vorlan/onvif/WSDiscoveryMgr.h"

#include <sys/socket.h>

#include <cstdint>
#include <exception>
#include <mutex>
#include <sstream>
#include <vector>

#include "NetworkSettings.h"
#include "tavik/core/Event.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"
#include "tavik/cutil/uuid.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/interfaces/IAudioProvider.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/settings/SettingLocator.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/TypeInfo.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/AudioConfigurationImp.h"
#include "tavik/vorlan/imp/ProviderImp.h"
#include "tavik/xml/XmlReader.h"
#include "tavik/xml/XmlWriter.h"

namespace tavik::vorlan::onvif {

namespace {

using core::StringUtil;
using Networking = imp::ProviderImp<interfaces::INetworkingV2Provider>;
using Audio = imp::ProviderImp<interfaces::IAudioProvider>;
using ScopeSet = std::set<std::string>;

const char* const kEnvelopeNs = "http://www.w3.org/2003/05/soap-envelope";
const char* const kAddressingNs = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
const char* const kDiscoveryNs = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
const std::string kScopePrefix = "onvif://www.onvif.org/";
const std::string kPlaceholder = "_.IpAdDr._";
const std::string kGroup = "Applications/vorlan/onvif/ws-discovery";
const std::string kAudioScope = kScopePrefix + "type/audio_encoder";
const std::string kNamePrefix = kScopePrefix + "name/";
const std::string kLocationPrefix = kScopePrefix + "location/";
const std::string kDefaultLocation = kLocationPrefix + "country/usa";
const char* const kDevicePath = "/onvif/device_service";
const char* const kAnnounceTo = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";
const char* const kFallbackIpv4 = "127.0.0.1";
const char* const kFallbackIpv6 = "[::1]";
constexpr unsigned kDefaultInstanceId = 42;
constexpr unsigned kDefaultMetadataVersion = 80525;

const char* const kBaseScopes[] = {
    "onvif://www.onvif.org/type/ptz",           "urn:schemas-vantrel-com:onvif:extensions:1",
    "onvif://www.onvif.org/type/video_encoder", "onvif://www.onvif.org/Profile/Streaming",
    "onvif://www.onvif.org/Profile/G",
};

std::string MatchingRule() {
  return std::string(kDiscoveryNs) + "/rfc3986";
}

enum ProbeError { kProbeOk = 0, kProbeMatchingRuleNotSupported = 1, kProbeIgnore = 2 };

struct ProbeType {
  std::string namespaceUri;
  std::string prefix;
  std::string localName;
};

// The entries of a whitespace-separated list, without the empty one.
ScopeSet SplitList(const std::string& text) {
  ScopeSet parts = StringUtil::SetSplit(text, " \t\r\n");
  parts.erase("");
  return parts;
}

// A requested scope matches an own scope that equals it or that continues it
// after a "/".
bool CompareScopes(const std::string& requested, const std::string& own) {
  if (requested == own)
    return true;
  return requested.size() < own.size() && own.compare(0, requested.size(), requested) == 0 &&
         own[requested.size()] == '/';
}

std::string Join(const ScopeSet& scopes) {
  return StringUtil::Join(scopes, ' ');
}

}  // namespace

class WSDiscoveryMgr::Impl {
 public:
  Impl(core::Logger* logger, VorlanEnv* env) : logger_(logger), env_(env) {
    for (const char* scope : kBaseScopes)
      baseFixedScopes_.insert(scope);
    core::IniFile ini;
    Settings().GetSettings(kGroup + "*", ini);
    std::lock_guard<std::mutex> lock(mutex_);
    enabled_ = ini.GetBoolOrDefault(kGroup, "Enabled", true);
    instanceId_ = static_cast<uint32_t>(
        ini.GetIntOrDefault(kGroup, "InstanceId", static_cast<int>(kDefaultInstanceId)));
    StoreInstanceIdLocked(false);
    metadataVersion_ = static_cast<uint32_t>(
        ini.GetIntOrDefault(kGroup, "MetadataVersion", static_cast<int>(kDefaultMetadataVersion)));
    StoreMetadataVersionLocked(false);
    baseFixedScopes_.insert(kScopePrefix + "hardware/" + env_->GetDeviceModelName());
    const bool audio = LineInDeviceAvailable();
    ComputeFixedScopesLocked(audio);
    LoadConfigurableScopesLocked(ini);
    endpointAddress_ =
        "urn:" + Settings().GetValue(settings::SettingLocator("Device/ReadOnly/Udn", "Basic"));
    types_ = {{"http://www.onvif.org/ver10/network/wsdl", "dn", "NetworkVideoTransmitter"},
              {"http://www.onvif.org/ver10/device/wsdl", "tds", "Device"}};
  }

  // The provider subscriptions, after construction proper: their events may
  // arrive at once.
  void Subscribe() {
    try {
      networking_ = env_->SummonImpAs<Networking>().GetProvider();
      networking_->OnIPv4AddressChange().AddDelegate(
          core::CreateDelegate(this, &Impl::OnScopeChangedString));
      networking_->OnIPv6AddressAdded().AddDelegate(
          core::CreateDelegate(this, &Impl::OnScopeChangedString));
      networking_->OnIPv6AddressRemoved().AddDelegate(
          core::CreateDelegate(this, &Impl::OnScopeChangedString));
      const std::string ipv4 = osa::NetworkUtils::GetIpAddress();
      const std::string ipv6 = "[fe80::" + osa::NetworkUtils::GetEui64() + "]";
      std::lock_guard<std::mutex> lock(mutex_);
      ipv4Address_ = ipv4;
      ipv6Address_ = ipv6;
    } catch (...) {
      logger_->Error("Can't subscribe to INetworkingV2Provider signals");
      std::lock_guard<std::mutex> lock(mutex_);
      ipv4Address_ = kFallbackIpv4;
      ipv6Address_ = kFallbackIpv6;
    }
    Audio* audio = env_->TrySummonImpAs<Audio>();
    if (audio == nullptr || audio->GetProvider() == nullptr)
      throw osa::Exception("Invalid type registered for imp" + TypeInfo::Of<Audio>().ToString());
    audio_ = audio->GetProvider();
    audio_->OnConfigurationChange().AddDelegate(
        core::CreateDelegate(this, &Impl::OnScopeChangedBool));
  }

  // The providers were made before the manager and go after it: no summon
  // is needed (nor possible while the environment is disposing).
  void Unsubscribe() {
    try {
      if (networking_ != nullptr) {
        networking_->OnIPv4AddressChange().RemoveDelegate(this);
        networking_->OnIPv6AddressAdded().RemoveDelegate(this);
        networking_->OnIPv6AddressRemoved().RemoveDelegate(this);
      }
      if (audio_ != nullptr)
        audio_->OnConfigurationChange().RemoveDelegate(this);
    } catch (...) {
    }
  }

  bool IsEnabled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return enabled_;
  }

  void SetEnabled(bool value) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (value == enabled_)
        return;
      enabled_ = value;
      if (value)
        StoreInstanceIdLocked(true);
      core::IniFile ini;
      ini.SetBool(kGroup, "Enabled", value);
      Settings().MergeSettings(ini);
    }
    changeEvent_.FireEvent();
  }

  ScopeSet FixedScopes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fixedScopes_;
  }

  ScopeSet ConfigurableScopes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return configurableScopes_;
  }

  bool IsFixedScope(const std::string& scope) const {
    return scope == kAudioScope || baseFixedScopes_.count(scope) != 0;
  }

  void AddConfigurableScopes(const ScopeSet& scopes) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ScopeSet copy = configurableScopes_;
      bool added = false;
      for (const std::string& scope : scopes) {
        if (IsFixedScope(scope))
          throw ScopeOverwriteException("Can't overwrite fixed scope: " + scope);
        if (copy.insert(scope).second) {
          added = true;
          logger_->Debug("Added configurable scope '%s'", scope.c_str());
        } else {
          logger_->Debug("Skipped duplicate scope '%s'", scope.c_str());
        }
      }
      if (!added)
        return;
      configurableScopes_ = copy;
      PersistConfigurableScopesLocked(true);
    }
    changeEvent_.FireEvent();
  }

  void RemoveConfigurableScopes(const ScopeSet& scopes) {
    if (scopes.empty())
      return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ScopeSet copy = configurableScopes_;
      for (const std::string& scope : scopes) {
        if (IsFixedScope(scope))
          throw FixedScopeException("Can't remove fixed scope: " + scope);
        if (copy.erase(scope) == 0)
          throw NoScopeException("Scope '" + scope + "' does not exist");
      }
      configurableScopes_ = copy;
      PersistConfigurableScopesLocked(true);
    }
    changeEvent_.FireEvent();
  }

  void SetConfigurableScopes(const ScopeSet& scopes) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (scopes == configurableScopes_)
        return;
      for (const std::string& scope : scopes) {
        if (IsFixedScope(scope))
          throw ScopeOverwriteException("Can't set fixed scope: " + scope);
      }
      configurableScopes_ = scopes;
      PersistConfigurableScopesLocked(true);
    }
    changeEvent_.FireEvent();
  }

  void AddChangeListener(core::IVoidDelegate0* listener) { changeEvent_.AddDelegate(listener); }
  void RemoveChangeListener(void* target) { changeEvent_.RemoveDelegate(target); }

  std::string GetHello() {
    try {
      if (!IsEnabled())
        return "";
      const std::string xaddrs = XAddrs();
      std::ostringstream out;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        xml::XmlWriter writer(&out);
        WriteSoapStart(writer, "Hello", "");
        WriteEndpoint(writer);
        WriteTypes(writer);
        WriteScopes(writer);
        writer.WriteElementString("d:XAddrs", xaddrs);
        writer.WriteElementValue("d:MetadataVersion", metadataVersion_);
        WriteSoapEnd(writer);
      }
      logger_->Debug("GetHello: response   %s", out.str().c_str());
      return out.str();
    } catch (const std::exception& e) {
      logger_->Error("WSDiscoveryMgr::GetHello caught exception: %s", e.what());
    } catch (...) {
      logger_->Error("WSDiscoveryMgr::GetHello caught unknown exception");
    }
    return "";
  }

  std::string GetBye() {
    try {
      std::ostringstream out;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        xml::XmlWriter writer(&out);
        WriteSoapStart(writer, "Bye", "");
        WriteEndpoint(writer);
        WriteSoapEnd(writer);
      }
      logger_->Debug("GetBye: response   %s", out.str().c_str());
      return out.str();
    } catch (const std::exception& e) {
      logger_->Error("WSDiscoveryMgr::GetBye caught exception: %s", e.what());
    } catch (...) {
      logger_->Error("WSDiscoveryMgr::GetBye caught unknown exception");
    }
    return "";
  }

  std::string ParseForProbe(const std::string& text, const osa::UdpSocket::Info& info) {
    if (!IsEnabled())
      return "";
    std::string relatesTo;
    ProbeError outcome = Check([&] { return IsProbe(text); });
    if (outcome == kProbeOk)
      outcome = Check([&] { return GetMessageId(text, relatesTo); });
    if (outcome == kProbeOk)
      outcome = Check([&] { return TypeMatches(text); });
    if (outcome == kProbeOk)
      outcome = Check([&] { return ScopeMatches(text); });
    std::string reply;
    if (outcome == kProbeOk)
      reply = GetProbeMatch(relatesTo);
    else if (outcome == kProbeMatchingRuleNotSupported)
      reply = GetProbeFault(relatesTo, outcome);
    if (reply.empty())
      return reply;
    return FillReplyAddress(reply, info);
  }

  std::string ReplaceWildcard(const std::string& text, bool ipv4) const {
    std::string address;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      address = ipv4 ? ipv4Address_ : ipv6Address_;
    }
    return ReplacePlaceholder(text, address);
  }

  static std::string ReplacePlaceholder(const std::string& text, const std::string& address) {
    const auto at = text.find(kPlaceholder);
    if (at == std::string::npos)
      return text;
    std::string out = text;
    out.replace(at, kPlaceholder.size(), address);
    return out;
  }

 private:
  settings::TavikSettingsClient& Settings() const { return *env_->GetTavikSettingsClient(); }

  // Whether the audio configuration reports a line-in device; an audio
  // configuration that cannot be had counts as none.
  bool LineInDeviceAvailable() const {
    try {
      return imp::AudioConfigurationImp::Get()->IsAudioLineInDeviceAvailable();
    } catch (const std::exception& e) {
      logger_->Debug("No audio configuration: %s", e.what());
      return false;
    }
  }

  // Returns whether the announced fixed scopes changed.
  bool ComputeFixedScopesLocked(bool audio) {
    const std::string before = Join(fixedScopes_);
    fixedScopes_ = baseFixedScopes_;
    if (audio)
      fixedScopes_.insert(kAudioScope);
    return Join(fixedScopes_) != before;
  }

  void LoadConfigurableScopesLocked(const core::IniFile& ini) {
    const std::string stored = ini.GetValueOrDefault(kGroup, "ConfigurableScopes");
    if (!stored.empty())
      configurableScopes_ = StringUtil::SetSplit(stored, ' ');
    bool location = false;
    bool name = false;
    for (auto it = configurableScopes_.begin(); it != configurableScopes_.end();) {
      if (fixedScopes_.count(*it) != 0) {
        it = configurableScopes_.erase(it);
        continue;
      }
      location = location || StringUtil::StartsWith(*it, kLocationPrefix);
      name = name || StringUtil::StartsWith(*it, kNamePrefix);
      ++it;
    }
    bool store = false;
    if (!location) {
      configurableScopes_.insert(kDefaultLocation);
      store = true;
    }
    if (!name) {
      store = true;
      try {
        json::Object reply = ReadNetworkSettings({"[Hostname]Name"});
        configurableScopes_.insert(kNamePrefix + ReadString(reply, "[Hostname]Name"));
      } catch (...) {
        logger_->Error("Can't get hostname; not setting scope");
      }
    }
    if (store)
      PersistConfigurableScopesLocked(false);
  }

  // The stored value stays one ahead of the counter.
  void StoreInstanceIdLocked(bool increment) {
    if (increment)
      ++instanceId_;
    Settings().SetValue(settings::SettingLocator(kGroup, "InstanceId"),
                        std::to_string(instanceId_ + 1));
  }

  void StoreMetadataVersionLocked(bool increment) {
    if (increment)
      ++metadataVersion_;
    Settings().SetValue(settings::SettingLocator(kGroup, "MetadataVersion"),
                        std::to_string(metadataVersion_ + 1));
  }

  // The caller fires the change event once the lock is released.
  void PersistConfigurableScopesLocked(bool notify) {
    Settings().SetValue(settings::SettingLocator(kGroup, "ConfigurableScopes"),
                        Join(configurableScopes_));
    if (notify)
      StoreMetadataVersionLocked(true);
  }

  void OnScopeChangedString(std::string) { OnScopeChanged(); }
  void OnScopeChangedBool(bool) { OnScopeChanged(); }

  void OnScopeChanged() {
    const bool audio = LineInDeviceAvailable();
    std::string address;
    try {
      address = osa::NetworkUtils::GetIpAddress();
    } catch (...) {
      address = kFallbackIpv4;
      logger_->Error("Can't get IP address; using %s", address.c_str());
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const bool changed = ComputeFixedScopesLocked(audio);
      const bool moved = address != ipv4Address_;
      ipv4Address_ = address;
      if (!changed && !moved)
        return;
      StoreMetadataVersionLocked(true);
    }
    changeEvent_.FireEvent();
  }

  // "<scheme>://<placeholder>[:port]/onvif/device_service", from the web
  // server's settings as they are now.
  std::string XAddrs() const {
    bool http = true;
    int httpPort = 80;
    int httpsPort = 443;
    try {
      json::Object reply = ReadNetworkSettings(
          {"[Webserver/HTTP]Enabled", "[Webserver/HTTP]Port", "[Webserver/HTTPS]Port"});
      http = ReadBool(reply, "[Webserver/HTTP]Enabled");
      httpPort = ReadInt(reply, "[Webserver/HTTP]Port");
      httpsPort = ReadInt(reply, "[Webserver/HTTPS]Port");
    } catch (...) {
      logger_->Warning("GetSchemeAndHost can't get HTTP or HTTPS port: using HTTP default 80");
    }
    const int port = http ? httpPort : httpsPort;
    const int standard = http ? 80 : 443;
    std::string out = std::string(http ? "http" : "https") + "://" + kPlaceholder;
    if (port != standard && port != 0)
      out += ":" + std::to_string(port);
    return out + kDevicePath;
  }

  // --- message texts (caller holds mutex_) ---

  void WriteSoapStart(xml::XmlWriter& writer, const std::string& name,
                      const std::string& relatesTo) {
    writer.WriteStartElement("s:Envelope");
    writer.WriteAttributeString("xmlns:s", kEnvelopeNs);
    writer.WriteAttributeString("xmlns:a", kAddressingNs);
    writer.WriteAttributeString("xmlns:d", kDiscoveryNs);
    writer.WriteStartElement("s:Header");
    writer.WriteElementString("a:To", name == "Hello" || name == "Bye"
                                          ? std::string(kAnnounceTo)
                                          : std::string(kAddressingNs) + "/role/anonymous");
    writer.WriteElementString("a:Action", std::string(kDiscoveryNs) + "/" + name);
    unsigned char id[16];
    uuid_create(id);
    char text[40];
    uuid_sprintf(text, UUID_FORMAT_DASHED, id);
    writer.WriteElementString("a:MessageID", std::string("urn:uuid:") + text);
    if (!relatesTo.empty())
      writer.WriteElementString("a:RelatesTo", relatesTo);
    writer.WriteStartElement("d:AppSequence");
    ++messageNumber_;
    writer.WriteAttributeValue("MessageNumber", messageNumber_);
    writer.WriteAttributeValue("InstanceId", instanceId_);
    writer.WriteEndElement();
    writer.WriteEndElement();
    writer.WriteStartElement("s:Body");
    writer.WriteStartElement(name == "fault" ? std::string("s:Fault") : "d:" + name);
  }

  static void WriteSoapEnd(xml::XmlWriter& writer) {
    writer.WriteEndElement();
    writer.WriteEndElement();
    writer.WriteEndElement();
    writer.Flush();
  }

  void WriteEndpoint(xml::XmlWriter& writer) const {
    writer.WriteStartElement("a:EndpointReference");
    writer.WriteElementString("a:Address", endpointAddress_);
    writer.WriteEndElement();
  }

  void WriteTypes(xml::XmlWriter& writer) const {
    writer.WriteStartElement("d:Types");
    std::set<std::string> declared;
    std::vector<std::string> names;
    for (const ProbeType& type : types_) {
      if (declared.insert(type.namespaceUri).second)
        writer.WriteAttributeString("xmlns:" + type.prefix, type.namespaceUri);
      names.push_back(type.prefix + ":" + type.localName);
    }
    writer.WriteTextString(StringUtil::Join(names, ' '));
    writer.WriteEndElement();
  }

  void WriteScopes(xml::XmlWriter& writer) const {
    std::vector<std::string> all(fixedScopes_.begin(), fixedScopes_.end());
    all.insert(all.end(), configurableScopes_.begin(), configurableScopes_.end());
    writer.WriteElementString("d:Scopes", StringUtil::Join(all, ' '));
  }

  std::string GetProbeMatch(const std::string& relatesTo) {
    try {
      const std::string xaddrs = XAddrs();
      std::ostringstream out;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        xml::XmlWriter writer(&out);
        WriteSoapStart(writer, "ProbeMatches", relatesTo);
        writer.WriteStartElement("d:ProbeMatch");
        WriteEndpoint(writer);
        WriteTypes(writer);
        WriteScopes(writer);
        writer.WriteElementString("d:XAddrs", xaddrs);
        writer.WriteElementValue("d:MetadataVersion", metadataVersion_);
        writer.WriteEndElement();
        WriteSoapEnd(writer);
      }
      logger_->Debug("ParseForProbe: response   %s", out.str().c_str());
      return out.str();
    } catch (...) {
      logger_->Error("ParseForProbe threw an error");
      return "";
    }
  }

  std::string GetProbeFault(const std::string& relatesTo, ProbeError outcome) {
    try {
      std::ostringstream out;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        xml::XmlWriter writer(&out);
        WriteSoapStart(writer, "fault", relatesTo);
        if (outcome == kProbeMatchingRuleNotSupported) {
          writer.WriteStartElement("s:Code");
          writer.WriteElementString("s:Value", "s:Sender");
          writer.WriteStartElement("s:Subcode");
          writer.WriteElementString("s:Value", "d:MatchingRuleNotSupported");
          writer.WriteEndElement();
          writer.WriteEndElement();
          writer.WriteStartElement("s:Reason");
          writer.WriteStartElement("s:Text");
          writer.WriteAttributeString("xml:lang", "en");
          writer.WriteTextString("The matching rule specified is not supported");
          writer.WriteEndElement();
          writer.WriteEndElement();
          writer.WriteStartElement("s:Detail");
          writer.WriteElementString("d:SupportedMatchingRules", MatchingRule());
          writer.WriteEndElement();
        }
        WriteSoapEnd(writer);
      }
      logger_->Debug("GetProbeFault: response   %s", out.str().c_str());
      return out.str();
    } catch (...) {
      logger_->Error("GetProbeFault threw an error");
      return "";
    }
  }

  // --- probe checks, each on a reader of its own ---

  template <class F>
  static ProbeError Check(F&& check) {
    try {
      return check();
    } catch (...) {
      return kProbeIgnore;
    }
  }

  static ProbeError IsProbe(const std::string& text) {
    xml::XmlReader reader(text);
    if (!reader.ReadToDescendant("Action", kAddressingNs) || reader.IsEmptyElement())
      return kProbeIgnore;
    return StringUtil::Strip(reader.ReadElementString()) == std::string(kDiscoveryNs) + "/Probe"
               ? kProbeOk
               : kProbeIgnore;
  }

  static ProbeError GetMessageId(const std::string& text, std::string& relatesTo) {
    xml::XmlReader reader(text);
    if (!reader.ReadToDescendant("MessageID", kAddressingNs) || reader.IsEmptyElement())
      return kProbeIgnore;
    // An identifier of white space alone is no identifier a reply could name.
    relatesTo = StringUtil::Strip(reader.ReadElementString());
    return relatesTo.empty() ? kProbeIgnore : kProbeOk;
  }

  ProbeError TypeMatches(const std::string& text) const {
    xml::XmlReader reader(text);
    if (!reader.ReadToDescendant("Types", kDiscoveryNs) || reader.IsEmptyElement())
      return kProbeOk;
    const std::string content = reader.PeekElementString();
    if (StringUtil::Strip(content).empty())
      return kProbeOk;
    for (const std::string& entry : SplitList(content)) {
      const auto colon = entry.find(':');
      if (colon == std::string::npos)
        return kProbeIgnore;  // no namespace: never one of ours
      const std::string uri = reader.LookupNamespace(entry.substr(0, colon));
      const std::string local = entry.substr(colon + 1);
      bool found = false;
      for (const ProbeType& type : types_)
        found = found || (type.namespaceUri == uri && type.localName == local);
      if (!found)
        return kProbeIgnore;
    }
    return kProbeOk;
  }

  ProbeError ScopeMatches(const std::string& text) const {
    xml::XmlReader reader(text);
    if (!reader.ReadToDescendant("Scopes", kDiscoveryNs))
      return kProbeOk;
    const std::string matchBy = reader.GetAttr("MatchBy");
    if (!matchBy.empty() && matchBy != MatchingRule())
      return kProbeMatchingRuleNotSupported;
    if (reader.IsEmptyElement())
      return kProbeOk;
    const std::string content = reader.PeekElementString();
    if (StringUtil::Strip(content).empty())
      return kProbeOk;
    ScopeSet fixed;
    ScopeSet configurable;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      fixed = fixedScopes_;
      configurable = configurableScopes_;
    }
    auto matchesOne = [](const std::string& requested, const ScopeSet& own) {
      for (const std::string& scope : own) {
        if (CompareScopes(requested, scope))
          return true;
      }
      return false;
    };
    for (const std::string& requested : SplitList(StringUtil::Strip(content))) {
      if (!matchesOne(requested, fixed) && !matchesOne(requested, configurable))
        return kProbeIgnore;
    }
    return kProbeOk;
  }

  // The prober reached the device at the datagram's destination: a unicast
  // destination is put in as it is, a group or a missing destination gives
  // the device's own address of the family.
  std::string FillReplyAddress(const std::string& reply, const osa::UdpSocket::Info& info) const {
    const _ipaddr_t& to = info.destination;
    const _ipaddr_t& from = info.source;
    std::string address = to.ipv4[0] != '\0' ? to.ipv4 : to.ipv6;
    if (!address.empty()) {
      if (osa::NetworkUtils::IsMulticastAddress(address))
        return ReplaceWildcard(reply, osa::NetworkUtils::IpAddressFamily(address) == AF_INET);
      return WSDiscoveryMgr::ReplaceWildcard(reply, address);
    }
    address = from.ipv4[0] != '\0' ? from.ipv4 : from.ipv6;
    if (address.empty())
      return "";
    return ReplaceWildcard(reply, osa::NetworkUtils::IpAddressFamily(address) == AF_INET);
  }

  core::Logger* logger_;
  VorlanEnv* env_;
  core::Event0 changeEvent_;
  interfaces::INetworkingV2Provider* networking_ = nullptr;
  interfaces::IAudioProvider* audio_ = nullptr;
  std::string endpointAddress_;
  std::vector<ProbeType> types_;
  ScopeSet baseFixedScopes_;  // fixed after construction

  mutable std::mutex mutex_;
  uint32_t messageNumber_ = 0;    // Guarded by mutex_.
  uint32_t metadataVersion_ = 0;  // Guarded by mutex_.
  uint32_t instanceId_ = 0;       // Guarded by mutex_.
  bool enabled_ = true;           // Guarded by mutex_.
  ScopeSet fixedScopes_;          // Guarded by mutex_.
  ScopeSet configurableScopes_;   // Guarded by mutex_.
  std::string ipv4Address_;       // Guarded by mutex_.
  std::string ipv6Address_;       // Guarded by mutex_.
};

WSDiscoveryMgr::WSDiscoveryMgr(VorlanEnv* env)
    : logger_(core::Logger::GetLogger("WSDiscoveryMgr")),
      impl_(std::make_unique<Impl>(logger_, env)) {
  try {
    impl_->Subscribe();
  } catch (...) {
    impl_->Unsubscribe();
    throw;
  }
}

WSDiscoveryMgr::~WSDiscoveryMgr() {
  impl_->Unsubscribe();
}

WSDiscoveryMgr& WSDiscoveryMgr::Get() {
  return VorlanEnv::Get()->SummonImpAs<WSDiscoveryMgr>();
}

WSDiscoveryMgr* WSDiscoveryMgr::TryGet() {
  return VorlanEnv::Get()->TrySummonImpAs<WSDiscoveryMgr>();
}

bool WSDiscoveryMgr::IsEnabled() const {
  return impl_->IsEnabled();
}

void WSDiscoveryMgr::SetEnabled(bool enabled) {
  impl_->SetEnabled(enabled);
}

std::set<std::string> WSDiscoveryMgr::GetFixedScopes() const {
  return impl_->FixedScopes();
}

std::set<std::string> WSDiscoveryMgr::GetConfigurableScopes() const {
  return impl_->ConfigurableScopes();
}

bool WSDiscoveryMgr::IsFixedScope(const std::string& scope) const {
  return impl_->IsFixedScope(scope);
}

void WSDiscoveryMgr::AddConfigurableScopes(const std::set<std::string>& scopes) {
  impl_->AddConfigurableScopes(scopes);
}

void WSDiscoveryMgr::RemoveConfigurableScopes(const std::set<std::string>& scopes) {
  impl_->RemoveConfigurableScopes(scopes);
}

void WSDiscoveryMgr::SetConfigurableScopes(const std::set<std::string>& scopes) {
  impl_->SetConfigurableScopes(scopes);
}

void WSDiscoveryMgr::AddChangeListener(core::IVoidDelegate0* listener) {
  impl_->AddChangeListener(listener);
}

void WSDiscoveryMgr::RemoveChangeListener(void* target) {
  impl_->RemoveChangeListener(target);
}

std::string WSDiscoveryMgr::GetHello() {
  return impl_->GetHello();
}

std::string WSDiscoveryMgr::GetBye() {
  return impl_->GetBye();
}

std::string WSDiscoveryMgr::ParseForProbe(const std::string& text,
                                          const osa::UdpSocket::Info& info) {
  return impl_->ParseForProbe(text, info);
}

std::string WSDiscoveryMgr::ReplaceWildcard(const std::string& text, bool ipv4) const {
  return impl_->ReplaceWildcard(text, ipv4);
}

std::string WSDiscoveryMgr::ReplaceWildcard(const std::string& text, const std::string& host) {
  return Impl::ReplacePlaceholder(text,
                                  host.find(':') != std::string::npos ? "[" + host + "]" : host);
}

namespace {

IVorlanService* SpawnWSDiscoveryMgr(VorlanEnv* env) {
  return new WSDiscoveryMgr(env);
}

const ImpRegistration<WSDiscoveryMgr> kRegistration(&SpawnWSDiscoveryMgr);

}  // namespace

}  // namespace tavik::vorlan::onvif
