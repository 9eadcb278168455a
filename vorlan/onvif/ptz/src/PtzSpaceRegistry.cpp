#include "tavik/vorlan/onvif/PtzSpaceRegistry.h"

#include <cstdlib>
#include <vector>

namespace tavik::vorlan::onvif {

class PtzSpaceRegistry::PtzSpaceRegistryImpl {
 public:
  virtual ~PtzSpaceRegistryImpl() = default;

  void Register(PtzSpaceFactory factory) { factories_.push_back(factory); }

  void AddAutoRegisteredSpaces(PtzSpaceMap& spaces, VorlanEnv* env) const {
    for (PtzSpaceFactory factory : factories_) {
      // The shared pointer owns the space from here; should its count fail
      // to allocate, it deletes the space before the error passes on.
      boost::shared_ptr<IPtzSpace> space(factory(env));
      // The earlier factory's space keeps the URI; this one goes with its
      // pointer.
      if (spaces.find(space->GetUri()) == spaces.end())
        spaces.emplace(space->GetUri(), space);
    }
  }

 private:
  std::vector<PtzSpaceFactory> factories_;
};

PtzSpaceRegistry* PtzSpaceRegistry::s_inst = nullptr;

PtzSpaceRegistry* PtzSpaceRegistry::GetInst() {
  if (s_inst == nullptr) {
    s_inst = new PtzSpaceRegistry;
    std::atexit(&PtzSpaceRegistry::AtExit);
  }
  return s_inst;
}

void PtzSpaceRegistry::AtExit() {
  delete s_inst;
  s_inst = nullptr;
}

PtzSpaceRegistry::PtzSpaceRegistry() : impl_(std::make_unique<PtzSpaceRegistryImpl>()) {}

PtzSpaceRegistry::~PtzSpaceRegistry() = default;

void PtzSpaceRegistry::Register(PtzSpaceFactory factory) {
  impl_->Register(factory);
}

void PtzSpaceRegistry::AddAutoRegisteredSpaces(PtzSpaceMap& spaces, VorlanEnv* env) const {
  impl_->AddAutoRegisteredSpaces(spaces, env);
}

}  // namespace tavik::vorlan::onvif
