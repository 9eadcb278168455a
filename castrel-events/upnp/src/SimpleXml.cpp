#include "castrel/events/SimpleXml.h"

#include <cstdio>

namespace castrel::events {

using tavik::crypto::UINT32;
using tavik::crypto::UINT8;

SimpleXml::SimpleXml() {
  UpdateStream("<?xml version=\"1.0\"?>\n");
}

void SimpleXml::Start(const std::string& name) {
  Start(name, Attributes{});
}

void SimpleXml::Start(const std::string& name,
                      const std::pair<std::string, std::string>& attribute) {
  Start(name, Attributes{attribute});
}

void SimpleXml::Start(const std::string& name, const Attributes& attributes) {
  std::string text = "<" + name;
  for (const auto& [key, value] : attributes) {
    text += " " + key + "=\"" + Encode(value) + "\"";
  }
  text += ">";
  UpdateStream(text);
  open_.push_back(name);
}

void SimpleXml::End() {
  if (open_.empty()) {
    return;
  }
  UpdateStream("</" + open_.back() + ">");
  open_.pop_back();
}

void SimpleXml::Write(const std::string& name, const std::string& value) {
  UpdateStream("<" + name + ">" + Encode(value) + "</" + name + ">");
}

void SimpleXml::WriteOptional(const std::string& name, const std::string& value) {
  if (!value.empty()) {
    Write(name, value);
  }
}

std::string SimpleXml::Encode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '"':
        out += "&quot;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        if (byte < 32 || byte >= 128) {
          out += "&#" + std::to_string(byte) + ";";
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string SimpleXml::GetMd5Sum() {
  UINT8 digest[16];
  md5_.DoFinal(digest, sizeof digest);
  std::string hex;
  for (const UINT8 byte : digest) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", byte);
    hex += two;
  }
  return hex;
}

void SimpleXml::UpdateStream(const std::string& text) {
  text_ += text;
  md5_.Update(reinterpret_cast<const UINT8*>(text.data()), static_cast<UINT32>(text.size()));
}

}  // namespace castrel::events
