#include "tavik/msgbus/MsgBusMsgArgumentDumper.h"

#include <dbus/dbus.h>

#include <cstdio>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "tavik/msgbus/MsgBusMsg.h"

namespace tavik::msgbus {

namespace {

// Fetches the basic value at the iterator's position into a zeroed T.
template <class T>
class DumpArg {
 public:
  explicit DumpArg(DBusMessageIter* it) { dbus_message_iter_get_basic(it, &value_); }
  virtual ~DumpArg() = default;
  T get() const { return value_; }

 private:
  T value_{};
};

std::string TypeName(int code) {
  switch (code) {
    case DBUS_TYPE_BOOLEAN:
      return "boolean";
    case DBUS_TYPE_BYTE:
      return "uint8";
    case DBUS_TYPE_INT16:
      return "int16";
    case DBUS_TYPE_UINT16:
      return "uint16";
    case DBUS_TYPE_INT32:
      return "int32";
    case DBUS_TYPE_UINT32:
      return "uint32";
    case DBUS_TYPE_INT64:
      return "int64";
    case DBUS_TYPE_UINT64:
      return "uint64";
    case DBUS_TYPE_DOUBLE:
      return "double";
    case DBUS_TYPE_STRING:
      return "string";
    default:
      return "unknown(" + std::to_string(code) + ")";
  }
}

std::string Number(double v) {
  std::ostringstream out;
  out << std::setprecision(20) << v;
  return out.str();
}

bool IsContinuation(unsigned char c) {
  return c >= 0x80 && c <= 0xBF;
}

void AppendEscape(std::string& out, unsigned code_point) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", code_point);
  out += buf;
}

std::string QuoteString(const char* text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text ? text : "");
  std::string out = "\"";
  for (std::size_t i = 0; s[i] != 0; ++i) {
    const unsigned char c = s[i];
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (c < 0x20) {
      // Raw control characters would make the text invalid JSON.
      AppendEscape(out, c);
    } else if (c >= 0xC0 && c <= 0xDF && IsContinuation(s[i + 1])) {
      AppendEscape(out, ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu));
      i += 1;
    } else if (c >= 0xE0 && c <= 0xEF && IsContinuation(s[i + 1]) && IsContinuation(s[i + 2])) {
      AppendEscape(out, ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu));
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

// The JSON value of a basic argument; false for any other type.
bool BasicValue(DBusMessageIter* it, int code, std::string* json) {
  switch (code) {
    case DBUS_TYPE_BOOLEAN:
      *json = DumpArg<unsigned int>(it).get() != 0 ? "true" : "false";
      return true;
    case DBUS_TYPE_BYTE:
      *json = Number(DumpArg<unsigned char>(it).get());
      return true;
    case DBUS_TYPE_INT16:
      *json = Number(DumpArg<short>(it).get());
      return true;
    case DBUS_TYPE_UINT16:
      *json = Number(DumpArg<unsigned short>(it).get());
      return true;
    case DBUS_TYPE_INT32:
      *json = Number(DumpArg<int>(it).get());
      return true;
    case DBUS_TYPE_UINT32:
      *json = Number(DumpArg<unsigned int>(it).get());
      return true;
    case DBUS_TYPE_INT64:
      *json = Number(static_cast<double>(DumpArg<long long>(it).get()));
      return true;
    case DBUS_TYPE_UINT64:
      *json = Number(static_cast<double>(DumpArg<unsigned long long>(it).get()));
      return true;
    case DBUS_TYPE_DOUBLE:
      *json = Number(DumpArg<double>(it).get());
      return true;
    case DBUS_TYPE_STRING:
      *json = QuoteString(DumpArg<char*>(it).get());
      return true;
    default:
      return false;
  }
}

std::string Array(const std::vector<std::string>& items) {
  if (items.empty())
    return "[]";
  std::string out = "[ ";
  for (std::size_t i = 0; i < items.size(); ++i) {
    out += items[i];
    if (i + 1 < items.size())
      out += ",";
    out += " ";
  }
  return out + "]";
}

std::string Typed(const std::string& type, const std::string& value) {
  return "{ \"type\" : " + QuoteString(type.c_str()) + ", \"value\" : " + value + " }";
}

}  // namespace

class MsgBusMsgArgumentDumper::Impl {
 public:
  explicit Impl(DBusMessage* message) { has_arguments_ = dbus_message_iter_init(message, &iter_); }

  std::string AsJson(bool with_types) {
    std::vector<std::string> items;
    while (has_arguments_) {
      const int code = dbus_message_iter_get_arg_type(&iter_);
      if (code == DBUS_TYPE_INVALID)
        break;
      std::string value;
      if (BasicValue(&iter_, code, &value)) {
        items.push_back(with_types ? Typed(TypeName(code), value) : value);
      } else if (code == DBUS_TYPE_ARRAY) {
        const int element = dbus_message_iter_get_element_type(&iter_);
        DBusMessageIter sub;
        dbus_message_iter_recurse(&iter_, &sub);
        std::vector<std::string> elements;
        for (int c; (c = dbus_message_iter_get_arg_type(&sub)) != DBUS_TYPE_INVALID;
             dbus_message_iter_next(&sub)) {
          std::string e;
          elements.push_back(BasicValue(&sub, c, &e) ? e : "\"???\"");
        }
        const std::string array = Array(elements);
        items.push_back(with_types ? Typed(TypeName(element), array) : array);
      } else {
        items.push_back(with_types ? Typed(TypeName(code), "\"???\"") : "\"???\"");
      }
      if (!dbus_message_iter_next(&iter_))
        has_arguments_ = false;
    }
    has_arguments_ = false;
    return Array(items);
  }

 private:
  DBusMessageIter iter_;
  bool has_arguments_ = false;
};

MsgBusMsgArgumentDumper::MsgBusMsgArgumentDumper(const MsgBusMsg& msg)
    : impl_(std::make_unique<Impl>(msg.GetDBusMessage())) {}

MsgBusMsgArgumentDumper::~MsgBusMsgArgumentDumper() = default;

std::string MsgBusMsgArgumentDumper::AsJson(bool withTypes) {
  return impl_->AsJson(withTypes);
}

}  // namespace tavik::msgbus
