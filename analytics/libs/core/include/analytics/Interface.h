#pragma once

#include <cstddef>
#include <string>

#include "analytics/Guid.h"
#include "analytics/Manifest.h"
#include "analytics/Types.h"

namespace analytics {

class MediaFrame;
class Metadata;
class Event;

// The root of every analytics interface. An object is destroyed only by its
// last Release. AddRef and Release may be called from any thread.
class Interface {
 public:
  static ::analytics::Guid Guid() { return "5D05460F-E156-4651-AF68-1816B7D1C69A"; }
  // On success stores the interface with one added reference; 52 leaves
  // `*object` untouched.
  virtual RESULT QueryInterface(const ::analytics::Guid& iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~Interface() = default;
};

// Creates the module objects of a plug-in library.
class IFactory : public Interface {
 public:
  static ::analytics::Guid Guid() { return "81CAE7A3-170F-470B-BD08-00D8CCD326E6"; }
  virtual RESULT SupportedModules(ManifestArray& modules) = 0;
  virtual RESULT GetDefaultConfiguration(std::string& configuration,
                                         const std::string& moduleId) = 0;
  virtual RESULT CreateObject(Interface** object, const std::string& moduleId) = 0;
};

class IPlugin : public Interface {
 public:
  static ::analytics::Guid Guid() { return "D45D746A-DA5B-478C-8F01-272373569BA3"; }
  virtual RESULT GetId(std::string& id) = 0;
  virtual RESULT SetConfiguration(const std::string& configuration) = 0;
  virtual RESULT GetConfiguration(std::string& configuration) = 0;
  virtual RESULT Start() = 0;
  virtual RESULT Stop() = 0;
  virtual RESULT Control(int request, void* data, size_t size) = 0;
};

class ISession : public Interface {
 public:
  static ::analytics::Guid Guid() { return "C6933947-2130-4F35-9A4D-65C9B0CD8F9B"; }
  virtual RESULT SetConfiguration(const std::string& configuration) = 0;
  virtual RESULT GetConfiguration(std::string& configuration) = 0;
  virtual RESULT Start() = 0;
  virtual RESULT Stop() = 0;
  virtual RESULT Control(int request, void* data, size_t size) = 0;
};

class IVideoSink : public Interface {
 public:
  static ::analytics::Guid Guid() { return "B512FE30-CC1A-49DA-A5AA-F00F70817E8C"; }
  virtual RESULT AcceptedMediaType(MediaType& type) = 0;
  virtual RESULT SetResolution(int width, int height) = 0;
  virtual RESULT SetFrameRate(int framesPerSecond) = 0;
  virtual RESULT OnMediaFrame(MediaFrame& frame) = 0;
};

class IVideoSource : public Interface {
 public:
  static ::analytics::Guid Guid() { return "BA216F00-31BD-4366-BC7B-A066E51D08E7"; }
  virtual RESULT GeneratedMediaType(MediaType& type) = 0;
  virtual RESULT Connect(IVideoSink* sink) = 0;
  virtual RESULT Disconnect(IVideoSink* sink) = 0;
};

class IMetadataSink : public Interface {
 public:
  static ::analytics::Guid Guid() { return "069CB04B-E6BB-4E91-89B5-626AA3C784FE"; }
  virtual RESULT AcceptedMediaType(MediaType& type) = 0;
  virtual RESULT OnMetadata(Metadata& metadata) = 0;
};

class IMetadataSource : public Interface {
 public:
  static ::analytics::Guid Guid() { return "600A1E87-C54B-433F-B120-EEDB3FC6A126"; }
  virtual RESULT GeneratedMediaType(MediaType& type) = 0;
  virtual RESULT Connect(IMetadataSink* sink) = 0;
  virtual RESULT Disconnect(IMetadataSink* sink) = 0;
};

class IEventSink : public Interface {
 public:
  static ::analytics::Guid Guid() { return "D2544F35-93DC-4A3A-BA9A-9764F96010B4"; }
  virtual RESULT AcceptedMediaType(MediaType& type) = 0;
  virtual RESULT OnEvent(const Event& event) = 0;
};

class IEventSource : public Interface {
 public:
  static ::analytics::Guid Guid() { return "31A8CC8D-495A-4EF1-B9E5-A180AA6B34AE"; }
  virtual RESULT GeneratedMediaType(MediaType& type) = 0;
  virtual RESULT Connect(IEventSink* sink) = 0;
  virtual RESULT Disconnect(IEventSink* sink) = 0;
};

class IOnvifMetadataSink : public Interface {
 public:
  static ::analytics::Guid Guid() { return "ED65E32D-8D52-4425-85D6-86A3C9550AF7"; }
  // One complete ONVIF metadata XML document per call.
  virtual RESULT OnOnvifMetadata(const std::string& xml) = 0;
};

class IOnvifMetadataSource : public Interface {
 public:
  static ::analytics::Guid Guid() { return "C11C9B64-084E-4C72-9435-25459C11090F"; }
  virtual RESULT Connect(IOnvifMetadataSink* sink) = 0;
  virtual RESULT Disconnect(IOnvifMetadataSink* sink) = 0;
};

// Tells an observer that something it watches has changed.
class IChange : public Interface {
 public:
  static ::analytics::Guid Guid() { return "C24F2C76-2DED-4058-83ED-C47DF5EFD0E8"; }
  virtual RESULT OnChanged() = 0;
};

// The entry point every plug-in library exports unmangled as "CreateFactory".
typedef RESULT (*CREATE_FACTORY)(IFactory** factory);

}  // namespace analytics
