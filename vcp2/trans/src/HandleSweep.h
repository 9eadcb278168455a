#pragma once

// Each class module's tables are keyed by transport handle. When a handle is
// deinitialised its entries go too: a later handle may get the same address
// and must not inherit callbacks (and contexts) it never registered.

namespace vcp2trans {

using Sweeper = void (*)(void* handle);

// Called by each class module's static initialiser.
bool RegisterSweeper(Sweeper sweeper);

// Drops every entry of the handle from every class module.
void SweepHandle(void* handle);

}  // namespace vcp2trans
