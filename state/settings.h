#pragma once

#include <cstdint>
#include <string>

namespace qarn::state {

// The program's settings as held in memory (file "IniSetting.ini"). Texts are
// UTF-16 as everything the program shows; the file reader and writer live in
// state/settings_file.
struct Settings {
    uint32_t programMode = 0;    // 2 simple mode, anything else advanced (the program writes 9)
    std::u16string port;         // last serial port opened
    std::u16string deviceName;   // instrument in use
    std::u16string deviceList;   // instrument names, each followed by CR LF
    std::u16string appPath;      // program folder, written only
    std::u16string fileName;     // program's full path, written only
    std::u16string library;      // nuclide library file name in the library folder
    std::u16string pwd;          // settings password (plain in memory)
    std::u16string network;      // connection destination for the reporting services
    std::u16string netPassword;  // network password (plain in memory)
    std::u16string rirAddress;
    std::u16string gpsAddress;
    uint32_t mySound = 0;   // instrument sound switch
    uint32_t ppcSound = 0;  // handheld sound switch
    uint32_t lock = 0;
    uint32_t vibro = 0;
    uint8_t language = 0;  // 0 English, 1 Russian, 2 Polish
    uint32_t history = 0;
    uint32_t enableGps = 0;
    uint32_t enableGpsModem = 0;
    uint32_t enableRir = 0;
    uint32_t historyMode = 0;
    uint32_t historyInterval = 0;  // minutes
    uint32_t btAddrLo = 0;         // stored Bluetooth address, bytes 0 to 3
    uint32_t btAddrHi = 0;         // bytes 4 and 5
    uint32_t btPort = 0;
    uint32_t btChannel = 0;
    uint32_t measureValue = 0;  // 0 sievert, 1 roentgen
    double gammaThres = 0;      // first dose-rate threshold, uSv/h
    uint32_t startAlarmId = 0;
    uint32_t startThresId = 0;
    uint32_t alarmIdWait = 0;      // seconds
    uint32_t calibrationTime = 0;  // seconds
    uint32_t measurementSendInterval = 0;
    uint32_t spectrumSendInterval = 0;
    uint32_t spectrumSendWait = 0;
    uint32_t repeatMeasurementOnAlarmTimeout = 0;
    uint32_t sendMeasurement = 0;
    uint32_t sendSpectrum = 0;
    uint32_t sendHistory = 0;
    uint32_t sendPhoto = 0;
    uint32_t autoSend = 0;
    uint32_t sendOnMeasurementAlarm = 0;
    uint32_t repeatOnMeasurementAlarm = 0;
    uint32_t sendOnSearchAlarm = 0;
    uint32_t soundOnDisconnect = 0;
    uint32_t startupAlwaysSimpleMode = 0;
    std::u16string gpsPort;
    double coeffAMeasurement = 0;
    double coeffBMeasurement = 0;
    double coeffCMeasurement = 0;
    uint32_t removeBackgroundSubstitution = 0;
    std::u16string masterPassword;  // accepted wherever "Pwd" is (plain in memory)
    uint32_t alsoSaveN42 = 0;       // a saved spectrum is also written as an N42 document

    // Held by the program, not in the file.
    double gammaThres2 = 0;  // second dose-rate threshold
    double doseThres = 0;    // dose (DE) threshold
    uint32_t reportOption1 = 0;
    uint32_t reportOption2 = 0;
    bool usable = false;  // false when the data folder is missing: nothing is saved

    bool operator==(const Settings&) const = default;
};

}  // namespace qarn::state
