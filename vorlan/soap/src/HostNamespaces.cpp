// The web service's namespace table for programs that add no namespace of
// their own (the web service host, the library's tests and fuzzers).
#include "namespaces.inc"
