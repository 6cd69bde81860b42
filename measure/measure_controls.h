#pragma once

// Control identifiers of the measurement screens that handlers, poll steps,
// other folders' workers and tests refer to.

#include "spectrum/identification.h"

namespace qarn::measure {

// Search (9, 10) and the dose rate (22).
constexpr int kGammaValue = 60100;
constexpr int kGammaError = 60101;
constexpr int kNeutronValue = 60104;
constexpr int kNeutronError = 60105;
constexpr int kDoseRateValue = 60121;
constexpr int kDoseRateError = 60122;
constexpr int kDoseRateUnit = 60123;
constexpr int kDoseValue = 60124;
constexpr int kDoseUnit = 60126;
constexpr int kGammaGraph = 60500;
constexpr int kNeutronGraph = 60501;
constexpr int kDoseRateBar = 60502;
// The simple mode's identification panel: the result and the elapsed time,
// which the quick identification fills.
constexpr int kIdentificationText = spectrum::kIdentificationResultControl;
constexpr int kIdentificationTime = spectrum::kIdentificationTimeControl;

// Neutron registration (23).
constexpr int kNeutronCount = 60100;
constexpr int kNeutronTime = 60104;

// Calibration and test progress (6, 7, 8).
constexpr int kProgressLabel = 60420;
constexpr int kProgressBar = 60421;

// The value editor (16, 17, 18, 45, 46).
constexpr int kEditorTitle = 60110;
constexpr int kEditorValue = 60111;

// Sound and vibration (15).
constexpr int kSoundBox = 60600;
constexpr int kVibroBox = 60601;
constexpr int kPdaSoundBox = 60602;

// Instrument selection (4).
constexpr int kSelectionLabel = 60450;
constexpr int kSelectionList = 60451;

// Communication (38).
constexpr int kNetPasswordEdit = 60251;
constexpr int kInstrumentList = 60252;
constexpr int kNetworkList = 60253;
constexpr int kAddButton = 60254;
constexpr int kDeleteButton = 60255;
constexpr int kDisconnectAlarmBox = 60256;

}  // namespace qarn::measure
