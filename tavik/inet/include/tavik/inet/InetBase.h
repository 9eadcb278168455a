#pragma once

#include "tavik/cutil/time.h"
#include "tavik/inet/IpAddr.h"

namespace tavik::inet {

// Addressing part of every message: a time stamp (the time of construction)
// and the destination and source addresses, both "0.0.0.0" port 0 at first.
// A value type, used by one thread at a time.
class InetBase {
 public:
  InetBase();
  InetBase(const InetBase& other);
  // Copies the time stamp, then the addresses through SetDest and SetSource.
  InetBase& operator=(const InetBase& other);
  virtual ~InetBase();

  virtual const _timeval_t& GetTimeStamp() const;
  virtual void SetTimeStamp(const _timeval_t& time);
  virtual _ipaddr_t GetDest() const;
  // Takes the address and port of `addr`; the stored record then holds
  // exactly that address (an IPv6 address does not leave an older IPv4 one
  // in front of it).
  virtual void SetDest(const _ipaddr_t& addr);
  virtual _ipaddr_t GetSource() const;
  virtual void SetSource(const _ipaddr_t& addr);

 private:
  _timeval_t time_stamp_;
  _ipaddr_t dest_;
  _ipaddr_t source_;
};

// Stand-alone addressing records with the operations of InetBase; part of
// the library's interface, not used by the library itself.
class Request {
 public:
  Request();
  Request(const Request& other);
  Request& operator=(const Request& other);
  virtual ~Request();

  virtual const _timeval_t& GetTimeStamp() const;
  virtual void SetTimeStamp(const _timeval_t& time);
  virtual _ipaddr_t GetDest() const;
  virtual void SetDest(const _ipaddr_t& addr);
  virtual _ipaddr_t GetSource() const;
  virtual void SetSource(const _ipaddr_t& addr);

 private:
  _timeval_t time_stamp_;
  _ipaddr_t dest_;
  _ipaddr_t source_;
};

class Response {
 public:
  Response();
  Response(const Response& other);
  Response& operator=(const Response& other);
  virtual ~Response();

  virtual const _timeval_t& GetTimeStamp() const;
  virtual void SetTimeStamp(const _timeval_t& time);
  virtual _ipaddr_t GetDest() const;
  virtual void SetDest(const _ipaddr_t& addr);
  virtual _ipaddr_t GetSource() const;
  virtual void SetSource(const _ipaddr_t& addr);

 private:
  _timeval_t time_stamp_;
  _ipaddr_t dest_;
  _ipaddr_t source_;
};

}  // namespace tavik::inet
