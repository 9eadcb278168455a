#include "tavik/core/Event.h"

namespace tavik::core {

IEvent0::~IEvent0() = default;

Event0::Event0() : mutex_(nullptr) {}

Event0::~Event0() = default;

void Event0::AddDelegate(IVoidDelegate0* delegate) {
  tavik::osa::MutexAutoLock lock(&mutex_, tavik::osa::Mutex::kInfinite, true);
  subscribers_.Add(delegate);
}

void Event0::RemoveDelegate(void* target) {
  tavik::osa::MutexAutoLock lock(&mutex_, tavik::osa::Mutex::kInfinite, true);
  subscribers_.Remove(target);
}

void Event0::FireEvent() const {
  tavik::osa::MutexAutoLock lock(&mutex_, tavik::osa::Mutex::kInfinite, true);
  subscribers_.Fire();
}

}  // namespace tavik::core
