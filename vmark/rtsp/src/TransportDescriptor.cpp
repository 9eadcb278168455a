#include "vmark/rtsp/TransportDescriptor.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "vmark/rtsp/Split.h"

namespace vmark::rtsp {
namespace {

int ToInt(const std::string& text, int base = 10) {
  long v = std::strtol(text.c_str(), nullptr, base);
  return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

boost::asio::ip::address ParseAddress(const std::string& text) {
  boost::system::error_code ec;
  auto v6 = boost::asio::ip::make_address_v6(text, ec);
  if (!ec)
    return v6;
  return boost::asio::ip::make_address_v4(text);
}

bool IsSet(const boost::asio::ip::address& a) {
  return a.is_v6() || a.to_v4() != boost::asio::ip::address_v4::any();
}

std::string Name(const std::string& piece) {
  return piece.substr(0, piece.find('='));
}

}  // namespace

void parseTransportDescriptors(const std::string& text, std::vector<TransportDescriptor>& out) {
  for (const auto& piece : splitKeepEmpty(text, match_char(','))) {
    TransportDescriptor descriptor;
    parseTransportDescriptor(trim(piece), descriptor);
    out.push_back(descriptor);
  }
}

void parseTransportDescriptor(const std::string& text, TransportDescriptor& d) {
  const auto pieces = splitKeepEmpty(text, match_char(';'));
  if (pieces.size() < 2)
    throw std::runtime_error("Too few fields in transport descriptor: " + text);
  const std::string protocol = trim(pieces[0]);
  const auto parts = splitKeepEmpty(protocol, match_char('/'));
  if (parts.size() < 2)
    throw std::runtime_error("Too few fields in transport spec: " + protocol);
  if (parts[0] != "RTP" || parts[1] != "AVP") {
    throw std::runtime_error("Unsupported protocol: " + protocol);
  }
  if (parts.size() > 2) {
    if (iequals(parts[2], "TCP")) {
      d.lowerTransport = TransportDescriptor::Tcp;
    } else if (iequals(parts[2], "UDP")) {
      d.lowerTransport = TransportDescriptor::Udp;
    } else {
      throw std::runtime_error("Unsupported protocol: " + protocol);
    }
  }
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const std::string piece = trim(pieces[i]);
    int second = 0;
    if (iequals(piece, "unicast")) {
      d.castType = TransportDescriptor::Unicast;
    } else if (iequals(piece, "multicast")) {
      d.castType = TransportDescriptor::Multicast;
    } else if (isTransportField(piece, "source")) {
      d.source = ParseAddress(getTransportFieldValue(piece));
    } else if (isTransportField(piece, "destination")) {
      d.destination = ParseAddress(getTransportFieldValue(piece));
    } else if (isTransportField(piece, "interleaved")) {
      d.interleaved = true;
      getTransportValueRange(getTransportFieldValue(piece), d.interleavedLow, d.interleavedHigh, 0,
                             false);
    } else if (isTransportField(piece, "mode")) {
      parseMode(getTransportFieldValue(piece), d);
    } else if (isTransportField(piece, "append")) {
      d.append = true;
    } else if (isTransportField(piece, "ttl")) {
      d.ttl = ToInt(getTransportFieldValue(piece));
    } else if (isTransportField(piece, "layers")) {
      d.layers = ToInt(getTransportFieldValue(piece));
    } else if (isTransportField(piece, "port")) {
      getTransportValueRange(getTransportFieldValue(piece), d.port, second, 1, true);
    } else if (isTransportField(piece, "client_port")) {
      getTransportValueRange(getTransportFieldValue(piece), d.clientPort, second, 1, true);
    } else if (isTransportField(piece, "server_port")) {
      getTransportValueRange(getTransportFieldValue(piece), d.serverPortLow, d.serverPortHigh, 1,
                             true);
    } else if (isTransportField(piece, "ssrc")) {
      d.ssrc = static_cast<std::uint32_t>(
          std::strtoul(getTransportFieldValue(piece).c_str(), nullptr, 16));
    }
  }
}

void parseMode(const std::string& value, TransportDescriptor& d) {
  d.mode = 0;
  for (const auto& raw : splitKeepEmpty(value, match_char('|'))) {
    std::string item = trim(raw);
    if (item.size() >= 2 && item.front() == '"' && item.back() == '"') {
      item = item.substr(1, item.size() - 2);
    }
    if (iequals(item, "play")) {
      d.mode |= TransportDescriptor::ModePlay;
    } else if (iequals(item, "record")) {
      d.mode |= TransportDescriptor::ModeRecord;
    } else {
      throw std::runtime_error("unsupported transport mode: " + value);
    }
  }
}

bool isTransportField(const std::string& text, const std::string& name) {
  return iequals(Name(text), name);
}

std::string getTransportFieldValue(const std::string& text) {
  const auto eq = text.find('=');
  if (eq == std::string::npos)
    throw std::runtime_error("Invalid transport field value");
  return text.substr(eq + 1);
}

void getTransportValueRange(const std::string& value, int& low, int& high, int span,
                            bool checkSpan) {
  const auto pieces = splitKeepEmpty(value, match_char('-'));
  if (pieces.size() == 1) {
    low = ToInt(pieces[0]);
    if (span == -1)
      throw std::runtime_error("Missing required upper range value in " + value);
    // Wraps like the 32-bit sum it stands for, without overflowing.
    high = static_cast<int>(static_cast<std::uint32_t>(low) + static_cast<std::uint32_t>(span));
  } else if (pieces.size() == 2) {
    low = ToInt(pieces[0]);
    high = ToInt(pieces[1]);
  } else {
    throw std::runtime_error("parse error in transport field range value: " + value);
  }
  if (checkSpan && static_cast<long long>(low) + span != high) {
    throw std::runtime_error("unexpected range value span: " + value);
  }
}

std::string toCanonicalForm(const boost::asio::ip::address_v6& address) {
  const auto bytes = address.to_bytes();
  std::string text;
  char group[8];
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    std::snprintf(group, sizeof group, "%02X%02X", bytes[i], bytes[i + 1]);
    if (i > 0)
      text += ':';
    text += group;
  }
  return text;
}

std::string toCanonicalForm(const boost::asio::ip::address& address) {
  if (address.is_v6())
    return toCanonicalForm(address.to_v6());
  return address.to_v4().to_string();
}

std::string toString(const TransportDescriptor& d) {
  // Port arithmetic as 64-bit so that no peer's value overflows.
  auto plus1 = [](std::int32_t v) { return std::to_string(static_cast<long long>(v) + 1); };
  std::string text = "RTP/AVP";
  if (d.lowerTransport != TransportDescriptor::Udp)
    text += "/TCP";
  text += ';';
  text += d.castType == TransportDescriptor::Multicast ? "multicast;" : "unicast;";
  if (IsSet(d.source))
    text += "source=" + toCanonicalForm(d.source) + ';';
  if (IsSet(d.destination))
    text += "destination=" + toCanonicalForm(d.destination) + ';';
  if (d.castType == TransportDescriptor::Multicast) {
    text += "port=" + std::to_string(d.port) + '-' + plus1(d.port) +
            ";ttl=" + std::to_string(d.ttl) + ';';
    if (d.layers > 1)
      text += "layers=" + std::to_string(d.layers) + ';';
  } else if (d.interleaved) {
    text +=
        "interleaved=" + std::to_string(d.interleavedLow) + '-' + std::to_string(d.interleavedHigh);
  } else {
    text += "client_port=" + std::to_string(d.clientPort) + '-' + plus1(d.clientPort) +
            ";server_port=" + std::to_string(d.serverPortLow) + '-' +
            std::to_string(d.serverPortHigh);
  }
  return text;
}

}  // namespace vmark::rtsp
