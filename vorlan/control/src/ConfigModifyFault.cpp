#include "tavik/vorlan/ConfigModifyFault.h"

#include "tavik/vorlan/Fault.h"

namespace tavik::vorlan {

void ThrowConfigModifyFault() {
  throw Fault::Generate(Fault::PtzConfigModify);
}

}  // namespace tavik::vorlan
