#pragma once

// The numbers of the screens, the one list of the catalogue, and the timers
// of the main window.

#include <array>

namespace qarn::frame {

enum ScreenNumber : int {
    kScreenConnectionFirst = 0,  // the connection screen before its first paint
    kScreenModal = 1,            // while a message box is up
    kScreenConnection = 3,       // "Looking for available instruments..."
    kScreenSelection = 4,
    kScreenConnectSelected = 5,
    kScreenBuiltInCalibration = 6,
    kScreenCalibration = 7,
    kScreenTest = 8,
    kScreenSearch = 9,
    kScreenSearchSwitched = 10,
    kScreenHistoryView = 11,
    kScreenPassword = 13,
    kScreenSettingsMenu = 14,
    kScreenSound = 15,
    kScreenCoeffGamma = 16,
    kScreenCoeffNeutron = 17,
    kScreenThreshold = 18,
    kScreenIsotopeLibrary = 19,
    kScreenPower = 20,
    kScreenAbout = 21,
    kScreenDoseRate = 22,
    kScreenNeutron = 23,
    kScreenPreAccumulation = 24,
    kScreenAccumulation = 25,
    kScreenIdentification = 26,
    kScreenSelectSpectrum = 27,
    kScreenSpectrumName = 28,
    kScreenSpectrumInfo = 29,
    kScreenReportOptions = 30,
    kScreenViewLibrary = 31,
    kScreenReport = 32,
    kScreenLanguages = 33,
    kScreenHistorySettings = 34,
    kScreenLock = 35,
    kScreenEnergyCalibration = 36,
    kScreenAutoCalibration = 37,
    kScreenCommunication = 38,
    kScreenRirSettings = 39,
    kScreenOrnetSettings = 40,
    kScreenSimpleModeSettings = 41,
    kScreenIdentifySettings = 42,
    kScreenReferenceLines = 43,  // the spectrum view's choice of reference lines
    kScreenThreshold2 = 45,
    kScreenDoseThreshold = 46,
};

// Every screen of the program; numbers not listed are not used.
inline constexpr std::array<int, 44> kCatalogue = {
    0,  1,  3,  4,  5,  6,  7,  8,  9,  10, 11, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
    24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 45, 46};

// Navigate's target for going back.
inline constexpr int kScreenBack = -1;

// Timers of the main window.
enum TimerId : int {
    kTimerPoll = 2,
    kTimerSending = 3,
    kTimerIdle = 4,
    kTimerBattery = 6,
};

}  // namespace qarn::frame
