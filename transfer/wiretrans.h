#pragma once

// libWiretrans.so: one HTTP POST exchange from a request file to a response
// file over the device's data connection. Looked up by name with dlsym by the
// RIR browser and the GPS data transfer. Calls must not overlap.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Brings up a connection to the first destination whose description contains
// `destination` (case-sensitive), waiting up to `timeoutMs`; keeps the time-out
// for the exchanges that follow. Returns 1 when the connection is up, 0 when not.
__attribute__((visibility("default"))) int32_t StartConnection(const char16_t* destination,
                                                               uint32_t timeoutMs);

// Posts the request file's bytes (up to the first zero byte) to
// http://host:port/objectPath as HTTP/1.0 with the single header
// "Content-Type: text/xml", and stores an XML reply body in the response file.
// agent and objectPath may be null (empty agent, "/"), port may be null (80).
// Results:
//   0   reply stored in the response file
//  -1   host, request file or response file not given
//  -2   request file size unreadable, request file unreadable, or no memory
//  -3   a file could not be opened and its folder was still missing after 5 s
//  -4   the request file could not be opened, or the response file could not
//       be created, although its folder exists
//  -5   sending failed, no usable Content-Length, body unreadable or empty, no
//       "<?xml version" in the body, or a reply larger than 16 MiB; also when
//       nothing moved, or under 100 bytes a second, for a whole time-out, and
//       when the exchange took six time-outs in all
//  >0   the error of the failed step: an errno value, or
//       WIRETRANS_CURL_ERROR_BASE + the CURLcode of the failed libcurl call
//       (host or object path refused: WIRETRANS_CURL_ERROR_BASE + 3)
__attribute__((visibility("default"))) int32_t SendRecvBrowserData(
    const char16_t* agent, const char16_t* host, const char16_t* objectPath,
    const char16_t* requestFile, const char16_t* responseFile, const uint16_t* port);

// Releases the connection, if one is held, and removes the status icon.
__attribute__((visibility("default"))) void Disconnect(void);

#define WIRETRANS_CURL_ERROR_BASE 12000

typedef int32_t (*StartConnectionFn)(const char16_t*, uint32_t);
typedef int32_t (*SendRecvBrowserDataFn)(const char16_t*, const char16_t*, const char16_t*,
                                         const char16_t*, const char16_t*, const uint16_t*);
typedef void (*DisconnectFn)(void);

#ifdef __cplusplus
}  // extern "C"
#endif
