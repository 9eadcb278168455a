#include "tavik/msgbus/MsgBusMsg.h"

#include <dbus/dbus.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MsgBusMsgImpl.h"
#include "tavik/msgbus/MsgBusRemoteMethod.h"
#include "tavik/msgbus/MsgBusSignal.h"
#include "tavik/osa/Exception.h"

namespace tavik::msgbus {

namespace {

constexpr const char* kAppendFailed = "MsgBusMsg: Out of Memory trying to append to msg!";

// The bus library treats a malformed name or path as a programming error and
// ends the process; check first so that outside input only fails its request.
bool IsValidMember(const std::string& v) {
  return dbus_validate_member(v.c_str(), nullptr);
}
bool IsValidInterface(const std::string& v) {
  return dbus_validate_interface(v.c_str(), nullptr);
}
bool IsValidBusName(const std::string& v) {
  return dbus_validate_bus_name(v.c_str(), nullptr);
}
bool IsValidPath(const std::string& v) {
  return dbus_validate_path(v.c_str(), nullptr);
}

// A message that was sent or received is locked (it has a serial): the bus
// library ends the process on any change to it.
bool IsLocked(DBusMessage* m) {
  return dbus_message_get_serial(m) != 0;
}

std::string OrEmpty(const char* text) {
  return text ? std::string(text) : std::string();
}

// Replaces every byte that does not belong to a valid UTF-8 sequence by '?'.
std::string SanitiseUtf8(const std::string& text) {
  if (IsValidUtf8(text.c_str()))
    return text;
  std::string out;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n && text[i] != '\0';) {
    std::size_t len = 1;
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead >= 0xF0) {
      len = 4;
    } else if (lead >= 0xE0) {
      len = 3;
    } else if (lead >= 0xC0) {
      len = 2;
    }
    const std::string candidate = text.substr(i, len);
    if (candidate.size() == len && IsValidUtf8(candidate.c_str())) {
      out += candidate;
      i += len;
    } else {
      out += '?';
      i += 1;
    }
  }
  return out;
}

}  // namespace

bool IsValidUtf8(const char* text) {
  return dbus_validate_utf8(text, nullptr);
}

MsgBusMsgImpl::MsgBusMsgImpl(DBusMessage* message, bool owned) : message_(message), owned_(owned) {
  if (message_ == nullptr) {
    throw tavik::osa::Exception(std::string("MsgBusMsg: Trying to create msg from null ptr!"));
  }
}

MsgBusMsgImpl::~MsgBusMsgImpl() {
  if (owned_)
    dbus_message_unref(message_);
}

namespace {

DBusMessage* NewMessage(MsgBusMsg::MsgBusMsgType type) {
  int bus_type = 0;
  switch (type) {
    case MsgBusMsg::Signal:
      bus_type = DBUS_MESSAGE_TYPE_SIGNAL;
      break;
    case MsgBusMsg::MethodCall:
      bus_type = DBUS_MESSAGE_TYPE_METHOD_CALL;
      break;
    default:
      throw tavik::osa::Exception(std::string("MsgBusMsg: Invalid msg type!"));
  }
  DBusMessage* message = dbus_message_new(bus_type);
  if (message == nullptr)
    throw tavik::osa::Exception(std::string("MsgBusMsg: Creating msg failed!"));
  return message;
}

DBusMessage* CopyMessage(const MsgBusMsg& other) {
  DBusMessage* copy = dbus_message_copy(other.GetDBusMessage());
  if (copy == nullptr)
    throw tavik::osa::Exception(std::string("dbus_message_copy failed"));
  return copy;
}

}  // namespace

MsgBusMsg::MsgBusMsg(MsgBusMsgType type)
    : impl_(std::make_unique<MsgBusMsgImpl>(NewMessage(type), true)) {}

MsgBusMsg::MsgBusMsg(const MsgBusMsg& other)
    : impl_(std::make_unique<MsgBusMsgImpl>(CopyMessage(other), true)) {}

MsgBusMsg::MsgBusMsg(MsgBusMsgImpl* impl) : impl_(impl) {
  if (impl_ == nullptr) {
    throw tavik::osa::Exception(std::string("MsgBusMsg: Trying to create msg from null ptr!"));
  }
}

MsgBusMsg::~MsgBusMsg() = default;

void MsgBusMsg::SetMsgName(const std::string& member) {
  if (IsLocked(impl_->message()) || !IsValidMember(member) ||
      !dbus_message_set_member(impl_->message(), member.c_str())) {
    throw tavik::osa::Exception(std::string("dbus_message_set_member failed"));
  }
}

void MsgBusMsg::SetMsgInterface(const std::string& interface) {
  if (IsLocked(impl_->message()) || !IsValidInterface(interface) ||
      !dbus_message_set_interface(impl_->message(), interface.c_str())) {
    throw tavik::osa::Exception(std::string("dbus_message_set_interface failed"));
  }
}

void MsgBusMsg::SetMsgDestination(const std::string& destination) {
  if (IsLocked(impl_->message()) || !IsValidBusName(destination) ||
      !dbus_message_set_destination(impl_->message(), destination.c_str())) {
    throw tavik::osa::Exception(std::string("dbus_message_set_destination failed"));
  }
}

void MsgBusMsg::SetMsgPath(const std::string& path) {
  if (IsLocked(impl_->message()) || !IsValidPath(path) ||
      !dbus_message_set_path(impl_->message(), path.c_str())) {
    throw tavik::osa::Exception(std::string("dbus_message_set_path failed"));
  }
}

std::string MsgBusMsg::GetType() const {
  return OrEmpty(dbus_message_type_to_string(dbus_message_get_type(impl_->message())));
}
std::string MsgBusMsg::GetName() const {
  return OrEmpty(dbus_message_get_member(impl_->message()));
}
std::string MsgBusMsg::GetInterface() const {
  return OrEmpty(dbus_message_get_interface(impl_->message()));
}
std::string MsgBusMsg::GetDestination() const {
  return OrEmpty(dbus_message_get_destination(impl_->message()));
}
std::string MsgBusMsg::GetPath() const {
  return OrEmpty(dbus_message_get_path(impl_->message()));
}
std::string MsgBusMsg::GetSender() const {
  return OrEmpty(dbus_message_get_sender(impl_->message()));
}

bool MsgBusMsg::IsExpectingResponse() const {
  return !dbus_message_get_no_reply(impl_->message());
}

DBusMessage* MsgBusMsg::GetDBusMessage() const {
  return impl_->message();
}

// A reply names the serial of the message it answers; the bus library ends
// the process when asked to answer a message that has none (never sent nor
// received), so that is refused like a reply it cannot make.
static void RequireSerial(DBusMessage* m) {
  if (dbus_message_get_serial(m) == 0) {
    throw tavik::osa::Exception(std::string("MsgBusMsg: Trying to create msg from null ptr!"));
  }
}

MsgBusMsg* MsgBusMsg::MakeReplyMsg() const {
  RequireSerial(impl_->message());
  auto impl =
      std::make_unique<MsgBusMsgImpl>(dbus_message_new_method_return(impl_->message()), true);
  return new MsgBusMsg(impl.release());
}

MsgBusMsg* MsgBusMsg::MakeErrorMsg(const std::string& text) const {
  RequireSerial(impl_->message());
  const std::string safe = SanitiseUtf8(text);
  auto impl = std::make_unique<MsgBusMsgImpl>(
      dbus_message_new_error(impl_->message(), DBUS_ERROR_FAILED, safe.c_str()), true);
  return new MsgBusMsg(impl.release());
}

namespace {

void AppendBasic(DBusMessage* message, int type, const void* value) {
  if (message == nullptr) {
    throw tavik::osa::Exception(std::string("MsgBusMsg: trying to append to null msg!"));
  }
  if (IsLocked(message))
    throw tavik::osa::Exception(std::string(kAppendFailed));
  DBusMessageIter it;
  dbus_message_iter_init_append(message, &it);
  if (!dbus_message_iter_append_basic(&it, type, value)) {
    throw tavik::osa::Exception(std::string(kAppendFailed));
  }
}

void AppendString(DBusMessage* message, const char* text) {
  if (text == nullptr || !IsValidUtf8(text)) {
    throw tavik::osa::Exception(std::string(kAppendFailed));
  }
  AppendBasic(message, DBUS_TYPE_STRING, &text);
}

template <class T>
void AppendFixedArray(DBusMessage* message, int element_type, const T* data, std::size_t count) {
  if (message == nullptr) {
    throw tavik::osa::Exception(std::string("MsgBusMsg: trying to append to null msg!"));
  }
  if (IsLocked(message))
    throw tavik::osa::Exception(std::string(kAppendFailed));
  const char signature[2] = {static_cast<char>(element_type), '\0'};
  DBusMessageIter it;
  DBusMessageIter array;
  dbus_message_iter_init_append(message, &it);
  if (!dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, signature, &array)) {
    throw tavik::osa::Exception(std::string("dbus_message_iter_open_container failed"));
  }
  // The bus library wants the address of a pointer to the first element; an
  // empty vector may have no storage, so an empty array passes a dummy.
  T dummy{};
  const T* first = count ? data : &dummy;
  if (!dbus_message_iter_append_fixed_array(&array, element_type, &first,
                                            static_cast<int>(count))) {
    dbus_message_iter_abandon_container(&it, &array);
    throw tavik::osa::Exception(std::string(kAppendFailed));
  }
  if (!dbus_message_iter_close_container(&it, &array)) {
    throw tavik::osa::Exception(std::string("dbus_messge_iter_close_container failed"));
  }
}

}  // namespace

MsgBusMsg& MsgBusMsg::operator<<(bool value) {
  const dbus_bool_t v = value ? 1 : 0;
  AppendBasic(impl_->message(), DBUS_TYPE_BOOLEAN, &v);
  return *this;
}
MsgBusMsg& MsgBusMsg::operator<<(unsigned char value) {
  AppendBasic(impl_->message(), DBUS_TYPE_BYTE, &value);
  return *this;
}
MsgBusMsg& MsgBusMsg::operator<<(short value) {
  const dbus_int16_t v = value;
  AppendBasic(impl_->message(), DBUS_TYPE_INT16, &v);
  return *this;
}
MsgBusMsg& MsgBusMsg::operator<<(unsigned short value) {
  const dbus_uint16_t v = value;
  AppendBasic(impl_->message(), DBUS_TYPE_UINT16, &v);
  return *this;
}
MsgBusMsg& MsgBusMsg::operator<<(int value) {
  const dbus_int32_t v = value;
  AppendBasic(impl_->message(), DBUS_TYPE_INT32, &v);
  return *this;
}
MsgBusMsg& MsgBusMsg::operator<<(unsigned int value) {
  const dbus_uint32_t v = value;
  AppendBasic(impl_->message(), DBUS_TYPE_UINT32, &v);
  return *this;
}
MsgBusMsg& MsgBusMsg::operator<<(long long value) {
  const dbus_int64_t v = value;
  AppendBasic(impl_->message(), DBUS_TYPE_INT64, &v);
  return *this;
}
MsgBusMsg& MsgBusMsg::operator<<(unsigned long long value) {
  const dbus_uint64_t v = value;
  AppendBasic(impl_->message(), DBUS_TYPE_UINT64, &v);
  return *this;
}
MsgBusMsg& MsgBusMsg::operator<<(double value) {
  AppendBasic(impl_->message(), DBUS_TYPE_DOUBLE, &value);
  return *this;
}
MsgBusMsg& MsgBusMsg::operator<<(const char* value) {
  AppendString(impl_->message(), value);
  return *this;
}
MsgBusMsg& MsgBusMsg::operator<<(const std::string& value) {
  AppendString(impl_->message(), value.c_str());
  return *this;
}

MsgBusMsg& MsgBusMsg::operator<<(const std::deque<bool>& value) {
  std::vector<dbus_bool_t> widened;
  widened.reserve(value.size());
  for (bool b : value)
    widened.push_back(b ? 1 : 0);
  AppendFixedArray(impl_->message(), DBUS_TYPE_BOOLEAN, widened.data(), widened.size());
  return *this;
}
MsgBusMsg& MsgBusMsg::operator<<(const std::vector<unsigned char>& value) {
  AppendFixedArray(impl_->message(), DBUS_TYPE_BYTE, value.data(), value.size());
  return *this;
}
MsgBusMsg& MsgBusMsg::operator<<(const std::vector<int>& value) {
  static_assert(sizeof(int) == sizeof(dbus_int32_t));
  AppendFixedArray(impl_->message(), DBUS_TYPE_INT32, value.data(), value.size());
  return *this;
}
MsgBusMsg& MsgBusMsg::operator<<(const std::vector<unsigned int>& value) {
  static_assert(sizeof(unsigned int) == sizeof(dbus_uint32_t));
  AppendFixedArray(impl_->message(), DBUS_TYPE_UINT32, value.data(), value.size());
  return *this;
}
MsgBusMsg& MsgBusMsg::operator<<(const std::vector<double>& value) {
  AppendFixedArray(impl_->message(), DBUS_TYPE_DOUBLE, value.data(), value.size());
  return *this;
}

MsgBusMsg& MsgBusMsg::operator<<(const std::vector<std::string>& value) {
  DBusMessage* message = impl_->message();
  if (message == nullptr) {
    throw tavik::osa::Exception(std::string("MsgBusMsg: trying to append to null msg!"));
  }
  if (IsLocked(message))
    throw tavik::osa::Exception(std::string(kAppendFailed));
  // Checked before the container opens, so that a bad element leaves no
  // half-built array behind.
  for (const std::string& s : value) {
    if (!IsValidUtf8(s.c_str()))
      throw tavik::osa::Exception(std::string(kAppendFailed));
  }
  DBusMessageIter it;
  DBusMessageIter array;
  dbus_message_iter_init_append(message, &it);
  if (!dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &array)) {
    throw tavik::osa::Exception(std::string("dbus_message_iter_open_container failed"));
  }
  for (const std::string& s : value) {
    const char* text = s.c_str();
    if (!dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &text)) {
      dbus_message_iter_abandon_container(&it, &array);
      throw tavik::osa::Exception(std::string(kAppendFailed));
    }
  }
  if (!dbus_message_iter_close_container(&it, &array)) {
    throw tavik::osa::Exception(std::string("dbus_messge_iter_close_container failed"));
  }
  return *this;
}

MsgBusRemoteMethod::MsgBusRemoteMethod() : MsgBusMsg(MethodCall) {}

MsgBusRemoteMethod::MsgBusRemoteMethod(const MsgBusObjectSelector& selector)
    : MsgBusMsg(MethodCall) {
  SetMsgDestination(selector.GetDestination());
  SetMsgPath(selector.GetPath());
  SetMsgInterface(selector.GetInterface());
}

MsgBusRemoteMethod::MsgBusRemoteMethod(const MsgBusObjectSelector& selector, const char* member)
    : MsgBusRemoteMethod(selector) {
  SetMsgName(member ? member : "");
}

MsgBusRemoteMethod::~MsgBusRemoteMethod() = default;

MsgBusSignal::MsgBusSignal() : MsgBusMsg(Signal) {}

MsgBusSignal::MsgBusSignal(const MsgBusObjectSelector& selector, const char* member)
    : MsgBusMsg(Signal) {
  SetMsgPath(selector.GetPath());
  SetMsgInterface(selector.GetInterface());
  SetMsgName(member ? member : "");
}

MsgBusSignal::MsgBusSignal(const char* path, const char* interface, const char* member)
    : MsgBusMsg(Signal) {
  SetMsgPath(path ? path : "");
  SetMsgInterface(interface ? interface : "");
  SetMsgName(member ? member : "");
}

MsgBusSignal::~MsgBusSignal() = default;

}  // namespace tavik::msgbus
