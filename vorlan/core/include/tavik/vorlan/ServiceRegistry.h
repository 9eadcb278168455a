#pragma once

#include <list>
#include <mutex>

#include "tavik/vorlan/TypeInfo.h"

namespace tavik::vorlan {

class IVorlanService;
class VorlanEnv;

// Allocates a new imp of one class for the environment. May summon other imps
// and may throw.
using SpawnFunction = IVorlanService* (*)(VorlanEnv* env);

// The process-wide list of spawn functions, filled by static initialisers of
// the imp classes' source files before main runs. Registration appends
// without looking for duplicates; lookups take the first match.
//
// Thread-safe.
class ServiceRegistry {
 public:
  class ServiceRegistryImpl {
   public:
    struct ServiceEntry {
      TypeInfo type;
      SpawnFunction spawn;
    };
    std::list<ServiceEntry> entries;  // Guarded by mutex.
    mutable std::mutex mutex;
  };

  // The registry, created on first use; AtExit deletes it at process exit.
  static ServiceRegistry* getInst();
  static void AtExit();

  ServiceRegistry();
  ~ServiceRegistry();
  ServiceRegistry(const ServiceRegistry&) = delete;
  ServiceRegistry& operator=(const ServiceRegistry&) = delete;

  void RegisterImp(const TypeInfo& type, SpawnFunction spawn);
  // The spawn function of the first entry of the type, or null.
  SpawnFunction GetSpawnFunction(const TypeInfo& type) const;
  // Appends the types of all entries, then sorts the whole list ascending.
  void GetAutomaticImpNames(std::list<TypeInfo>& names) const;

 private:
  static ServiceRegistry* s_inst;
  ServiceRegistryImpl impl_;
};

// Registers T under its own type with a spawn function that constructs it for
// the environment. Used as a static initialiser at the end of T's source file.
template <class T>
struct ImpRegistration {
  explicit ImpRegistration(SpawnFunction spawn) {
    ServiceRegistry::getInst()->RegisterImp(TypeInfo::Of<T>(), spawn);
  }
};

}  // namespace tavik::vorlan
