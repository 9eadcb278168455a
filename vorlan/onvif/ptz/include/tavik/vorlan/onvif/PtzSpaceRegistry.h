#pragma once

#include <memory>

#include "tavik/vorlan/onvif/IPtzSpace.h"

namespace tavik::vorlan::onvif {

// A factory of one offered space: a new space for the environment, owned by
// the caller.
using PtzSpaceFactory = IPtzSpace* (*)(VorlanEnv* env);

// The process-wide list of the factories of the spaces the device offers,
// filled by static initialisers of the library (the first registration
// creates the instance; AtExit, registered with atexit, deletes it).
//
// No lock: registration happens during static initialisation, before any
// thread of the library exists; afterwards the list is only read.
class PtzSpaceRegistry {
 public:
  class PtzSpaceRegistryImpl;

  static PtzSpaceRegistry* GetInst();
  // Deletes the instance when there is one; a later GetInst makes a new,
  // empty one.
  static void AtExit();

  PtzSpaceRegistry();
  ~PtzSpaceRegistry();
  PtzSpaceRegistry(const PtzSpaceRegistry&) = delete;
  PtzSpaceRegistry& operator=(const PtzSpaceRegistry&) = delete;

  // Appends the factory; one registered twice is called twice.
  void Register(PtzSpaceFactory factory);
  // Creates one space from every factory, in registration order, and adds it
  // under its URI unless the map has that URI already (the earlier space
  // stays; the new one is destroyed). A factory's exception passes on; the
  // spaces added before it stay.
  void AddAutoRegisteredSpaces(PtzSpaceMap& spaces, VorlanEnv* env) const;

 private:
  static PtzSpaceRegistry* s_inst;
  std::unique_ptr<PtzSpaceRegistryImpl> impl_;
};

}  // namespace tavik::vorlan::onvif
