/*
 * Gives access to a band's entry in the program's copy of the table and sends that copy to the
 * instrument, followed by the backup file.
 */
#include "spectrum/calibration_table.h"

#include "link/settings_image.h"
#include "platform/text/text8.h"
#include "spectrum/record.h"
#include "spectrum/spectrum_log.h"
#include "ui/frame/services.h"

namespace qarn::spectrum {

// The reference points into the live copy, so a change through it takes effect there before
// anything is written.
link::TableEntry& BandEntry(link::InstrumentSettings& instrument, int temperature) {
    return instrument.table[static_cast<size_t>(TemperatureBand(temperature))];
}

bool WriteCalibrationTable(frame::Services& services) {
    auto commands = services.Commands();
    if (!commands)
        return false;
    link::InstrumentSettings& instrument = services.Instrument();
    link::SettingsImage image(*commands, services.Files().backupFolder,
                              platform::ToText8(services.Settings().deviceName));
    if (!image.WriteImage(&instrument.record, &instrument.table, instrument.calibration)) {
        qCWarning(lcSpectrum, "the calibration table could not be written to the instrument");
        return false;
    }
    // A failed backup is only logged: the instrument already has the table by then, so the result
    // stays true.
    if (!image.WriteBackup(instrument))
        qCWarning(lcSpectrum, "the instrument's backup could not be written");
    return true;
}

}  // namespace qarn::spectrum
