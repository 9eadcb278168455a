#include "tavik/vorlan/rest/StreamingChannelHandler.h"

#include <sys/socket.h>

#include <cstring>
#include <sstream>

#include "tavik/core/StringUtil.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/RtpImp.h"
#include "tavik/vorlan/rest/HttpRegistry.h"
#include "tavik/vorlan/rest/RestInvalidOperationException.h"
#include "tavik/xml/XmlDocument.h"
#include "tavik/xml/XmlException.h"
#include "tavik/xml/XmlReader.h"
#include "tavik/xml/XmlWriter.h"

namespace tavik::vorlan::rest {

namespace {

constexpr const char* kPrefix = "/Streaming/channels/";
constexpr const char* kAddress = "destIPAddress";
constexpr const char* kPort = "videoDestPortNo";

imp::RtpImp& Rtp(VorlanEnv* env) {
  if (env == nullptr)
    throw osa::Exception(std::string("_pEnv was NULL"));
  return env->SummonImpAs<imp::RtpImp>();
}

// The node type; nodes outside the reader's set (processing instructions and
// the like) count as none.
xml::XmlReader::NodeType TypeOf(const xml::XmlReader& reader) {
  try {
    return reader.GetNodeType();
  } catch (const osa::Exception&) {
    return xml::XmlNodeType::kNone;
  }
}

bool WellFormed(const std::string& body) {
  xml::XmlDocument document(body);
  try {
    // XPath on a text that did not parse throws.
    document.XPathEvaluateBool("true()");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

[[noreturn]] void BrokenOff() {
  throw xml::XmlException("The document ends inside the Multicast element");
}

}  // namespace

StreamingChannelHandler::StreamingChannelHandler(const ConstructorArgs& args)
    : IRestHttpHandler(args, "StreamingChannel", kPattern) {}

int StreamingChannelHandler::ChannelId(const std::string& path) {
  if (path.compare(0, std::strlen(kPrefix), kPrefix) != 0)
    throw RestInvalidOperationException("Invalid uri");
  int id = -1;
  if (!core::StringUtil::TryParse(path.substr(std::strlen(kPrefix)), id) || id < 0 || id > 2)
    throw RestInvalidOperationException("Invalid channel id");
  return id;
}

std::vector<StreamingChannelHandler::MulticastValue> StreamingChannelHandler::ReadMulticast(
    const std::string& body) {
  std::vector<MulticastValue> values;
  // The reader parses ahead and stops at the first error, before or after
  // the element it stands on, depending on where the error falls: a text
  // that is not well-formed is refused as a whole.
  if (!WellFormed(body))
    throw xml::XmlException("The document is not well-formed XML");
  xml::XmlReader reader(body);
  if (!reader.ReadToFollowing("StreamingChannel", "") ||
      !reader.ReadToDescendant("Transport", "") || !reader.ReadToDescendant("Multicast", "") ||
      reader.IsEmptyElement())
    return values;
  const std::string multicast = reader.GetName();
  // Every node inside Multicast, nested ones too, up to its end tag.
  int depth = 1;
  bool at_next = false;  // ReadElementString has already moved on
  while (true) {
    if (!at_next && !reader.Read())
      BrokenOff();
    at_next = false;
    const xml::XmlReader::NodeType type = TypeOf(reader);
    if (type == xml::XmlNodeType::kEndElement) {
      if (--depth == 0) {
        if (reader.GetName() != multicast)
          BrokenOff();
        break;
      }
    } else if (type == xml::XmlNodeType::kElement && !reader.IsEmptyElement()) {
      const std::string name = reader.GetName();
      if (name == kAddress || name == kPort) {
        MulticastValue value{name == kAddress ? MulticastValue::kAddress : MulticastValue::kPort,
                             reader.ReadElementString()};
        values.push_back(std::move(value));
        // The reader stands on the node after the element; the end of the
        // text there means the document broke off.
        if (TypeOf(reader) == xml::XmlNodeType::kNone && !reader.Read())
          BrokenOff();
        at_next = true;
      } else {
        ++depth;
      }
    }
  }
  return values;
}

void StreamingChannelHandler::HandleGet(const inet::HttpRequest& request,
                                        inet::HttpResponse& response) {
  if (GetEnv() == nullptr)
    throw osa::Exception(std::string("_pEnv was NULL"));
  const int id = ChannelId(request.GetPath());
  imp::RtpImp& rtp = Rtp(GetEnv());
  imp::RtpImp::tValues values;
  rtp.GetValues(tMedia::kVideo, static_cast<tStream::Type>(id), values);

  std::ostringstream document;
  {
    xml::XmlWriter writer(&document);
    writer.WriteStartElement("StreamingChannel", "urn:psialliance-org");
    writer.WriteAttributeString("version", "1.0");
    writer.WriteElementValue("id", id);
    writer.WriteElementString("channelName", "");
    writer.WriteElementString("enabled", "true");
    writer.WriteStartElement("Transport");
    writer.WriteElementValue("maxPacketSize", values.mtu);
    writer.WriteStartElement("ControlProtocolList");
    writer.WriteEndElement();
    writer.WriteStartElement("Unicast");
    writer.WriteElementString("enabled", "true");
    writer.WriteEndElement();
    writer.WriteStartElement("Multicast");
    writer.WriteElementString("enabled", "true");
    writer.WriteElementString("destIPAddress",
                              values.address.empty() ? "" : rtp.AddressToCastrel(values.address));
    writer.WriteElementValue("videoDestPortNo", values.port);
    writer.WriteEndElement();
    writer.WriteEndElement();
    writer.WriteEndElement();
    writer.Flush();
  }
  response.SetBody(document.str());
  response.SetHeader("Content-Type", "application/xml");
}

void StreamingChannelHandler::HandlePut(const inet::HttpRequest& request,
                                        inet::HttpResponse& /*response*/) {
  if (GetEnv() == nullptr)
    throw osa::Exception(std::string("_pEnv was NULL"));
  const std::string body(request.GetBody(), request.GetBodyLength());
  const int id = ChannelId(request.GetPath());
  imp::RtpImp& rtp = Rtp(GetEnv());
  const std::vector<MulticastValue> read = ReadMulticast(body);
  if (read.empty())
    return;

  imp::RtpImp::tValues values;
  for (const MulticastValue& value : read) {
    if (value.kind == MulticastValue::kAddress) {
      values.address = rtp.CastrelToAddress(value.text);
      if (osa::NetworkUtils::IpAddressFamily(values.address) != AF_INET || !rtp.TestValues(values))
        throw RestInvalidOperationException(std::string(kAddress) + " not a multicast address");
    } else {
      unsigned port = 0;
      if (!core::StringUtil::TryParse(value.text, port))
        throw RestInvalidOperationException(std::string(kPort) + " is not a valid integer");
      values.port = port;
      if (!rtp.TestValues(values))
        throw RestInvalidOperationException(std::string(kPort) + " is not valid");
    }
  }
  if (!rtp.SetValues(tMedia::kVideo, static_cast<tStream::Type>(id), values))
    throw RestInvalidOperationException("Invalid parameters");
}

namespace {
const RestHandlerRegistration<StreamingChannelHandler> kRegistration;
}  // namespace

}  // namespace tavik::vorlan::rest
