#include "NetworkSettings.h"

#include <sys/socket.h>

#include <sstream>

#include "json/reader.h"
#include "json/writer.h"
#include "soapH.h"
#include "tavik/core/JsonUtils.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/ProviderImp.h"

namespace tavik::vorlan::onvif {

const char* const kNetworkPermission = "{669136e6-db83-47f3-ba13-92553225a528}";

namespace {

using Networking = imp::ProviderImp<interfaces::INetworkingV2Provider>;

interfaces::INetworkingV2Provider& Provider() {
  try {
    VorlanEnv* env = VorlanEnv::Get();
    return *env->SummonImpAs<Networking>().GetProvider();
  } catch (const std::exception& e) {
    throw NetworkProviderFailure(e.what());
  }
}

json::Object ParseReply(const std::string& text) {
  std::istringstream in(text);
  json::Object reply;
  json::Reader::Read(reply, in);
  return reply;
}

// Grows a list in the request's memory by `extra` zeroed entries.
template <class T>
T* Grow(const SoapContext& context, T*& list, int& count, std::size_t extra) {
  const auto size = static_cast<unsigned>(sizeof(T));
  if (list && count > 0) {
    list = static_cast<T*>(context.Realloc(list, static_cast<unsigned>(count) * size,
                                           static_cast<unsigned>(count + extra) * size));
  } else {
    list = static_cast<T*>(context.AllocInit(static_cast<unsigned>(extra) * size));
    count = 0;
  }
  T* first = list + count;
  count += static_cast<int>(extra);
  return first;
}

const std::string& EntryText(const json::Array& entries, std::size_t i) {
  const json::String& text = entries[i];
  return text.Value();
}

template <class T>
void ToPrefixedList(const SoapContext& context, T*& list, int& count, const json::Array& entries,
                    const char* defaultPrefix) {
  if (entries.Empty())
    return;
  // Every entry is read before the list grows, so that a bad entry leaves it.
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < entries.Size(); ++i)
    texts.push_back(EntryText(entries, i));
  T* out = Grow(context, list, count, texts.size());
  for (std::string text : texts) {
    if (text.find('/') == std::string::npos)
      text += defaultPrefix;
    const auto slash = text.find('/');
    out->Address = context.new_string(text.substr(0, slash));
    std::istringstream length(text.substr(slash + 1));
    int prefix = 0;
    length >> prefix;
    out->PrefixLength = prefix;
    ++out;
  }
}

std::vector<std::string> Texts(const json::Array& entries) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < entries.Size(); ++i)
    texts.push_back(EntryText(entries, i));
  return texts;
}

}  // namespace

void SetRequest::Key(const char* key) {
  if (count_++ > 0)
    text_ += ",";
  text_ += JsonText(key);
  text_ += ":";
}

void SetRequest::Bool(const char* key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
}

void SetRequest::Int(const char* key, int value) {
  Key(key);
  text_ += std::to_string(value);
}

void SetRequest::Text(const char* key, const std::string& value) {
  Key(key);
  text_ += JsonText(value);
}

void SetRequest::List(const char* key, const std::vector<std::string>& entries) {
  Key(key);
  text_ += "[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0)
      text_ += ",";
    text_ += JsonText(entries[i]);
  }
  text_ += "]";
}

std::string JsonText(const std::string& text) {
  std::ostringstream out;
  json::Writer::WriteOneLine(json::String(text), out);
  return out.str();
}

std::string GetRequestText(const std::vector<std::string>& keys) {
  std::string text = "{\"settings\":[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0)
      text += ",";
    text += JsonText(keys[i]);
  }
  return text + "]}";
}

json::Object ReadNetworkSettings(const std::vector<std::string>& keys) {
  const std::string request = GetRequestText(keys);
  interfaces::INetworkingV2Provider& provider = Provider();
  std::string answer;
  try {
    answer = provider.Get(request);
  } catch (const std::exception& e) {
    throw NetworkProviderFailure(e.what());
  }
  return ParseReply(answer);
}

json::Object WriteNetworkSettings(const SetRequest& request) {
  return WriteNetworkSettingsText(request.ToString());
}

json::Object WriteNetworkSettingsText(const std::string& request) {
  interfaces::INetworkingV2Provider& provider = Provider();
  std::string answer;
  try {
    answer = provider.Set(request);
  } catch (const std::exception& e) {
    throw NetworkProviderFailure(e.what());
  }
  return ParseReply(answer);
}

IpVersionFlags ReadIpVersionFlags() {
  try {
    json::Object reply = ReadNetworkSettings({"[IPv4]Enabled", "[IPv6]Enabled"});
    return {ReadBool(reply, "[IPv4]Enabled"), ReadBool(reply, "[IPv6]Enabled")};
  } catch (...) {
    throw Fault::Generate(Fault::ActionFailed);
  }
}

bool ReadBool(json::Object& reply, const char* key) {
  return core::JsonUtils::AsBool(reply[key]);
}

int ReadInt(json::Object& reply, const char* key) {
  return core::JsonUtils::AsInt(reply[key]);
}

std::string ReadString(json::Object& reply, const char* key) {
  return core::JsonUtils::AsString(reply[key]);
}

const json::Array& ReadList(json::Object& reply, const char* key) {
  json::Array& list = reply[key];
  return list;
}

SetError ReadSetError(json::Object& reply, bool withKey) {
  SetError error;
  if (ReadBool(reply, "success"))
    return error;
  error.failed = true;
  const json::Array& errors = ReadList(reply, "errors");
  if (errors.Empty())
    return error;
  const json::Object& first = errors[0];
  error.present = true;
  error.code = core::JsonUtils::AsInt(first["code"]);
  if (withKey)
    error.key = core::JsonUtils::AsString(first["key"]);
  return error;
}

void ToNetworkHostList(const SoapContext& context, tt__NetworkHost*& list, int& count,
                       const json::Array& entries) {
  const std::vector<std::string> texts = Texts(entries);
  if (texts.empty())
    return;
  tt__NetworkHost* out = Grow(context, list, count, texts.size());
  for (const std::string& text : texts) {
    switch (osa::NetworkUtils::IpAddressFamily(text)) {
      case AF_INET6:
        out->Type = tt__NetworkHostType__IPv6;
        out->IPv6Address = context.new_string(text);
        break;
      case AF_INET:
        out->Type = tt__NetworkHostType__IPv4;
        out->IPv4Address = context.new_string(text);
        break;
      default:
        out->Type = tt__NetworkHostType__DNS;
        out->DNSname = context.new_string(text);
        break;
    }
    ++out;
  }
}

void ToIPAddressList(const SoapContext& context, tt__IPAddress*& list, int& count,
                     const json::Array& entries) {
  const std::vector<std::string> texts = Texts(entries);
  if (texts.empty())
    return;
  tt__IPAddress* out = Grow(context, list, count, texts.size());
  for (const std::string& text : texts) {
    if (osa::NetworkUtils::IpAddressFamily(text) == AF_INET6) {
      out->Type = tt__IPType__IPv6;
      out->IPv6Address = context.new_string(text);
    } else {
      out->Type = tt__IPType__IPv4;
      out->IPv4Address = context.new_string(text);
    }
    ++out;
  }
}

void ToStringList(const SoapContext& context, char**& list, int& count,
                  const json::Array& entries) {
  const std::vector<std::string> texts = Texts(entries);
  if (texts.empty())
    return;
  char** out = Grow(context, list, count, texts.size());
  for (const std::string& text : texts)
    *out++ = context.new_string(text);
}

void ToPrefixedIPv4List(const SoapContext& context, tt__PrefixedIPv4Address*& list, int& count,
                        const json::Array& entries) {
  ToPrefixedList(context, list, count, entries, "/24");
}

void ToPrefixedIPv6List(const SoapContext& context, tt__PrefixedIPv6Address*& list, int& count,
                        const json::Array& entries) {
  ToPrefixedList(context, list, count, entries, "/64");
}

}  // namespace tavik::vorlan::onvif
