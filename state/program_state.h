#pragma once

#include <cstdint>

#include "state/settings.h"

namespace qarn::state {

// Connected instrument kind.
enum InstrumentKind : int {
    kKindNone = 0,
    kKindGamma = 3,         // "id=g "
    kKindGammaNeutron = 4,  // "id=gn "
    kKindGm = 8,            // "id=gm ": thresholds inside the instrument, no simple mode
};

// What the instrument is doing as the program last set or read it.
enum InstrumentMode : int {
    kModeNone = 0,
    kModeSpectrum = 1,
    kModeSpectrumContinued = 2,
    kModeSearch = 3,
    kModeAlphaBetaSearch = 4,
    kModeDoseRate = 5,
    kModeNeutron = 6,
    kModeTest = 7,
    kModeCalibration = 8,
    kModeAutoCalibrationAccumulation = 9,
    kModeBuiltInCalibration = 10,
    kModeStoredSpectrum = 11,
    kModeSpectrumHeld = 12,
    kModeOtherSpectrum = 13,
};

enum AccumulationGoal : int {
    kGoalNone = 0,
    kGoalView = 1,
    kGoalQuickIdentification = 2,
    kGoalInstrumentSpectrum = 3,
    kGoalAutoCalibration = 4,
};

enum StartRequest : int {
    kStartNone = 0,
    kStartMeasure = 1,
    kStartSpectrum = 2,
    kStartIdentify = 3,
};

constexpr uint32_t kSimpleMode = 2;
constexpr uint32_t kAdvancedMode = 9;

// Language string bases.
constexpr int kLanguageEnglish = 0;
constexpr int kLanguageRussian = 1000;
constexpr int kLanguagePolish = 2000;

// The string base of a "Language" setting; any other value counts as English.
constexpr int LanguageBaseFor(uint32_t language) {
    return language == 1 ? kLanguageRussian : language == 2 ? kLanguagePolish : kLanguageEnglish;
}

// Program-wide state, read and written on the user-interface thread only. The
// running program has one, owned by its start-up (app/) and reached by the
// screens through the frame's services.
struct ProgramState {
    int instrumentKind = kKindNone;
    int instrumentMode = kModeNone;
    int accumulationGoal = kGoalNone;
    int startRequest = kStartNone;
    int languageBase = kLanguageEnglish;
    Settings settings;

    bool SimpleMode() const { return settings.programMode == kSimpleMode; }
};

}  // namespace qarn::state
