#pragma once

#include <string>

namespace tavik::msgbus {

// Names a remote object: the bus name of its program, its object path and
// its interface. A value.
class MsgBusObjectSelector {
 public:
  MsgBusObjectSelector(const std::string& destination, const std::string& path,
                       const std::string& interface)
      : destination_(destination), path_(path), interface_(interface) {}

  const std::string& GetDestination() const { return destination_; }
  const std::string& GetPath() const { return path_; }
  const std::string& GetInterface() const { return interface_; }

 private:
  std::string destination_;
  std::string path_;
  std::string interface_;
};

}  // namespace tavik::msgbus
