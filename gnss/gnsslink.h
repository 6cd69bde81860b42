#pragma once

// Exports of libGnsslink.so, the GPS receiver library: a reader thread takes NMEA
// sentences from a serial port and keeps the latest position as ready-made texts.
// Texts are zero-terminated UTF-16; every output buffer holds 260 characters.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Opens the receiver on a serial device such as "/dev/ttyACM0", "/dev/ttyUSB0" or
// "/dev/rfcomm1" (57600 baud, 8N1), or on a running gpsd: "gpsd" reads the NMEA
// sentences gpsd relays on 127.0.0.1:2947, "gpsd://HOST:PORT" (or "gpsd://HOST") those
// of another daemon; a lost connection to gpsd is made again every second. Then starts
// the reader thread. An open receiver is closed first. Returns 1 when the port is open
// (gpsd answered) and the reader runs, 0 otherwise.
__attribute__((visibility("default"))) int32_t InitGnsslink(const char16_t* port);

// Fills the four caller-owned buffers of 260 characters with the longitude, the
// latitude, the speed in knots and the fourth value ("0"). Positions are decimal
// degrees with "-" for south and west, "N/A" without a fix; the last valid values
// stand in while the fix is lost. Returns 1.
__attribute__((visibility("default"))) int32_t GetGPSData(char16_t* longitude, char16_t* latitude,
                                                          char16_t* speed, char16_t* fourth);

// Stops the reader, closes the port, forgets every position and removes the fix
// icon. Returns 0.
__attribute__((visibility("default"))) int32_t CloseGnsslink(void);

typedef int32_t (*InitGnsslinkFn)(const char16_t*);
typedef int32_t (*GetGPSDataFn)(char16_t*, char16_t*, char16_t*, char16_t*);
typedef int32_t (*CloseGnsslinkFn)(void);

#ifdef __cplusplus
}  // extern "C"
#endif
