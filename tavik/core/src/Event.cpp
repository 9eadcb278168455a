#include "tavik/core/Event.h"

namespace tavik::core {

IEvent0::~IEvent0() = default;

Event0::Event0() = default;

Event0::~Event0() = default;

void Event0::AddDelegate(IVoidDelegate0* delegate) {
  subscribers_.Add(delegate);
}

void Event0::RemoveDelegate(void* target) {
  subscribers_.Remove(target);
}

void Event0::FireEvent() const {
  subscribers_.Fire();
}

}  // namespace tavik::core
