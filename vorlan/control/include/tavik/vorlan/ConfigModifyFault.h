#pragma once

namespace tavik::vorlan {

// Throws the client fault for a configuration that cannot be set (subcodes
// "ter:InvalidArgVal" and "ter:ConfigModify", reason "The configuration
// parameters are not possible to set."), which HandleSoapFault sends.
[[noreturn]] void ThrowConfigModifyFault();

}  // namespace tavik::vorlan
