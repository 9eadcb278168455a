#pragma once

// The snapshot device classes and the overlay proxy are shared by the
// snapshot media sources; each source compiles them into its own namespace
// (SNAPSHOT_NAMESPACE, the snapshot recorder's by default) so that two
// sources loaded into one process never share a symbol.
#ifndef SNAPSHOT_NAMESPACE
#define SNAPSHOT_NAMESPACE snapshotrecorder
#endif
