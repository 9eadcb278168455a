#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace tavik::msgbus {

class MsgBusMsg;

// Reads the top-level arguments of a message in order, each read checking the
// argument's D-Bus type first.
//
// The reader does not keep the message alive: the message must outlive it.
// A copy continues independently from the same position. A failed read
// throws tavik::osa::Exception ("MsgBusMsg argument missing (expected type
// 'i')", "MsgBusMsg argument mismatch (expected type 'i' but found type 's')")
// and leaves the position where it was. Reading into a std::vector<std::string>
// appends; every other read replaces the variable's content. One owner.
class MsgBusMsgArgumentReader {
 public:
  explicit MsgBusMsgArgumentReader(const MsgBusMsg& msg);
  MsgBusMsgArgumentReader(const MsgBusMsgArgumentReader& other);
  MsgBusMsgArgumentReader& operator=(const MsgBusMsgArgumentReader& other);
  ~MsgBusMsgArgumentReader();

  MsgBusMsgArgumentReader& operator>>(bool& value);
  MsgBusMsgArgumentReader& operator>>(unsigned char& value);
  MsgBusMsgArgumentReader& operator>>(short& value);
  MsgBusMsgArgumentReader& operator>>(unsigned short& value);
  MsgBusMsgArgumentReader& operator>>(int& value);
  MsgBusMsgArgumentReader& operator>>(unsigned int& value);
  MsgBusMsgArgumentReader& operator>>(long long& value);
  MsgBusMsgArgumentReader& operator>>(unsigned long long& value);
  MsgBusMsgArgumentReader& operator>>(double& value);
  MsgBusMsgArgumentReader& operator>>(std::string& value);
  MsgBusMsgArgumentReader& operator>>(std::deque<bool>& value);
  MsgBusMsgArgumentReader& operator>>(std::vector<unsigned char>& value);
  MsgBusMsgArgumentReader& operator>>(std::vector<int>& value);
  MsgBusMsgArgumentReader& operator>>(std::vector<unsigned int>& value);
  MsgBusMsgArgumentReader& operator>>(std::vector<double>& value);
  MsgBusMsgArgumentReader& operator>>(std::vector<std::string>& value);

  class MsgBusMsgArgumentReaderImpl;

 private:
  std::unique_ptr<MsgBusMsgArgumentReaderImpl> impl_;
};

}  // namespace tavik::msgbus
