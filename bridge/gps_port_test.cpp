/*
 * Checks two translations from tables of cases: the port setting into what the receiver gets, and
 * the browser's text and mode into a start request.
 */
#include "bridge/gps_port.h"

#include <gtest/gtest.h>

#include "bridge/rir_request.h"
#include "platform/serial/serial_port.h"
#include "state/program_state.h"

namespace qarn::bridge {

namespace {

TEST(GpsPort, TheReceiverGetsDevicesForComNamesAndTheRestAsItStands) {
    // The mapping outlives this call, so it is taken back below. EXPECT doesn't end the test, so a
    // mismatch still reaches that line.
    platform::MapPortNumber(7, "/dev/rfcomm3");
    const struct {
        const char16_t* setting;
        const char16_t* receiver;
    } cases[] = {
        {u"COM7:", u"/dev/rfcomm3"},
        {u"COM8:", u""},  // no device carries it
        {u"/dev/serial/by-id/usb-u-blox_GNSS_receiver-if00",
         u"/dev/serial/by-id/usb-u-blox_GNSS_receiver-if00"},
        {u"gpsd", u"gpsd"},
        {u"gpsd://127.0.0.1:2948", u"gpsd://127.0.0.1:2948"},
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReceiverPortFor(c.setting), c.receiver);
    platform::UnmapPortNumber(7);
    // Only the last entry is checked, as the ports before it depend on the machine.
    EXPECT_EQ(OfferedGpsPorts().back(), u"gpsd");
}

TEST(RirRequest, TheWordTheBrowserAsksWith) {
    // With mode 1 the text must not count, even where a path contains "spectrum".
    const struct {
        const char16_t* text;
        int mode;
        int request;
    } cases[] = {
        {u"measure", 0, state::kStartMeasure},
        {u"spectrum", 0, state::kStartSpectrum},
        {u"identify", 0, state::kStartIdentify},
        {u"", 0, state::kStartNone},
        // Left by the user: the buffer still holds what was handed in.
        {u"/home/user/spectrum/Data/Spectrum.spe", 1, state::kStartNone},
        {u"medical ###nuclear ###industrial ###normal ###not_category ###", 1, state::kStartNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RequestFromBrowser(c.text, c.mode), c.request) << int(c.mode);
}

}  // namespace

}  // namespace qarn::bridge
