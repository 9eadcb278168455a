#pragma once

// The entry points of libscena-api, exported under their plain C names for
// the host program that runs the VideoAnalytics service.

extern "C" {

// Serves the VideoAnalytics SOAP service on the local socket
// "/tmp/sockets/sorvik-server" until ShutdownVantrelAnalyticsApi is called on
// another thread, then stops the server, waits for the request in progress
// and frees the profile manager. Blocks the calling thread all that time.
// Returns true, also when the socket cannot be bound (the service prints
// "Bind failed..." and stops at once). Failures to read the analytics
// settings or to build the profile manager throw.
bool StartVantrelAnalyticsApi();

// Asks a running (or the next) StartVantrelAnalyticsApi to stop: no request
// is served after it. Returns at once; true.
bool ShutdownVantrelAnalyticsApi();

}  // extern "C"
