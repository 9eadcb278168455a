#include "tavik/msgbus/MsgBusMsgArgumentReader.h"

#include <dbus/dbus.h>

#include <string>

#include "tavik/msgbus/MsgBusMsg.h"
#include "tavik/osa/Exception.h"

namespace tavik::msgbus {

// A message iterator positioned at the next argument to read.
class MsgBusMsgArgumentReader::MsgBusMsgArgumentReaderImpl {
 public:
  explicit MsgBusMsgArgumentReaderImpl(DBusMessage* message) {
    // A message without arguments leaves nothing to read.
    has_arguments_ = dbus_message_iter_init(message, &iter_);
  }

  // Type code at the current position, 0 past the last argument.
  int Current() { return has_arguments_ ? dbus_message_iter_get_arg_type(&iter_) : 0; }

  void Expect(int expected, int found) {
    if (expected == found)
      return;
    std::string text;
    if (found == DBUS_TYPE_INVALID) {
      text = "MsgBusMsg argument missing (expected type '";
      text += static_cast<char>(expected);
      text += "')";
    } else {
      text = "MsgBusMsg argument mismatch (expected type '";
      text += static_cast<char>(expected);
      text += "' but found type '";
      text += static_cast<char>(found);
      text += "')";
    }
    throw tavik::osa::Exception(text);
  }

  template <class T>
  void ReadBasic(int type, T* out) {
    Expect(type, Current());
    dbus_message_iter_get_basic(&iter_, out);
    dbus_message_iter_next(&iter_);
  }

  // Steps into an array of `element` after both checks; returns the
  // sub-iterator. The caller advances past the array when done.
  DBusMessageIter EnterArray(int element) {
    Expect(DBUS_TYPE_ARRAY, Current());
    Expect(element, dbus_message_iter_get_element_type(&iter_));
    DBusMessageIter sub;
    dbus_message_iter_recurse(&iter_, &sub);
    return sub;
  }

  template <class T>
  void ReadFixedArray(int element, std::vector<T>* out) {
    DBusMessageIter sub = EnterArray(element);
    const T* data = nullptr;
    int count = 0;
    dbus_message_iter_get_fixed_array(&sub, &data, &count);
    out->assign(data, data + (count > 0 ? count : 0));
    dbus_message_iter_next(&iter_);
  }

  void Next() { dbus_message_iter_next(&iter_); }

 private:
  DBusMessageIter iter_;
  bool has_arguments_ = false;
};

MsgBusMsgArgumentReader::MsgBusMsgArgumentReader(const MsgBusMsg& msg)
    : impl_(std::make_unique<MsgBusMsgArgumentReaderImpl>(msg.GetDBusMessage())) {}

MsgBusMsgArgumentReader::MsgBusMsgArgumentReader(const MsgBusMsgArgumentReader& other)
    : impl_(std::make_unique<MsgBusMsgArgumentReaderImpl>(*other.impl_)) {}

MsgBusMsgArgumentReader& MsgBusMsgArgumentReader::operator=(const MsgBusMsgArgumentReader& other) {
  if (this != &other)
    *impl_ = *other.impl_;
  return *this;
}

MsgBusMsgArgumentReader::~MsgBusMsgArgumentReader() = default;

MsgBusMsgArgumentReader& MsgBusMsgArgumentReader::operator>>(bool& value) {
  dbus_bool_t v = 0;
  impl_->ReadBasic(DBUS_TYPE_BOOLEAN, &v);
  value = v != 0;
  return *this;
}
MsgBusMsgArgumentReader& MsgBusMsgArgumentReader::operator>>(unsigned char& value) {
  impl_->ReadBasic(DBUS_TYPE_BYTE, &value);
  return *this;
}
MsgBusMsgArgumentReader& MsgBusMsgArgumentReader::operator>>(short& value) {
  dbus_int16_t v = 0;
  impl_->ReadBasic(DBUS_TYPE_INT16, &v);
  value = v;
  return *this;
}
MsgBusMsgArgumentReader& MsgBusMsgArgumentReader::operator>>(unsigned short& value) {
  dbus_uint16_t v = 0;
  impl_->ReadBasic(DBUS_TYPE_UINT16, &v);
  value = v;
  return *this;
}
MsgBusMsgArgumentReader& MsgBusMsgArgumentReader::operator>>(int& value) {
  dbus_int32_t v = 0;
  impl_->ReadBasic(DBUS_TYPE_INT32, &v);
  value = v;
  return *this;
}
MsgBusMsgArgumentReader& MsgBusMsgArgumentReader::operator>>(unsigned int& value) {
  dbus_uint32_t v = 0;
  impl_->ReadBasic(DBUS_TYPE_UINT32, &v);
  value = v;
  return *this;
}
MsgBusMsgArgumentReader& MsgBusMsgArgumentReader::operator>>(long long& value) {
  dbus_int64_t v = 0;
  impl_->ReadBasic(DBUS_TYPE_INT64, &v);
  value = v;
  return *this;
}
MsgBusMsgArgumentReader& MsgBusMsgArgumentReader::operator>>(unsigned long long& value) {
  dbus_uint64_t v = 0;
  impl_->ReadBasic(DBUS_TYPE_UINT64, &v);
  value = v;
  return *this;
}
MsgBusMsgArgumentReader& MsgBusMsgArgumentReader::operator>>(double& value) {
  impl_->ReadBasic(DBUS_TYPE_DOUBLE, &value);
  return *this;
}
MsgBusMsgArgumentReader& MsgBusMsgArgumentReader::operator>>(std::string& value) {
  const char* text = nullptr;
  impl_->ReadBasic(DBUS_TYPE_STRING, &text);
  value.assign(text ? text : "");
  return *this;
}

MsgBusMsgArgumentReader& MsgBusMsgArgumentReader::operator>>(std::deque<bool>& value) {
  std::vector<dbus_bool_t> raw;
  impl_->ReadFixedArray(DBUS_TYPE_BOOLEAN, &raw);
  value.clear();
  for (dbus_bool_t b : raw)
    value.push_back(b != 0);
  return *this;
}
MsgBusMsgArgumentReader& MsgBusMsgArgumentReader::operator>>(std::vector<unsigned char>& value) {
  impl_->ReadFixedArray(DBUS_TYPE_BYTE, &value);
  return *this;
}
MsgBusMsgArgumentReader& MsgBusMsgArgumentReader::operator>>(std::vector<int>& value) {
  impl_->ReadFixedArray(DBUS_TYPE_INT32, &value);
  return *this;
}
MsgBusMsgArgumentReader& MsgBusMsgArgumentReader::operator>>(std::vector<unsigned int>& value) {
  impl_->ReadFixedArray(DBUS_TYPE_UINT32, &value);
  return *this;
}
MsgBusMsgArgumentReader& MsgBusMsgArgumentReader::operator>>(std::vector<double>& value) {
  impl_->ReadFixedArray(DBUS_TYPE_DOUBLE, &value);
  return *this;
}

MsgBusMsgArgumentReader& MsgBusMsgArgumentReader::operator>>(std::vector<std::string>& value) {
  DBusMessageIter sub = impl_->EnterArray(DBUS_TYPE_STRING);
  // Appends: the strings go after whatever the vector already holds.
  while (dbus_message_iter_get_arg_type(&sub) == DBUS_TYPE_STRING) {
    const char* text = nullptr;
    dbus_message_iter_get_basic(&sub, &text);
    value.emplace_back(text ? text : "");
    dbus_message_iter_next(&sub);
  }
  impl_->Next();
  return *this;
}

}  // namespace tavik::msgbus
