#pragma once

// The reporting bridge's screens: the RIR settings (39) and the ORNET
// settings (40); and the registration that makes the program's one
// ReportingBridge, provides it as a typed slot and sets the frame's steps
// that belong to it (the RIR service, closing the libraries before their
// settings screens).

#include <memory>

#include "ui/frame/screen_definition.h"

namespace qarn::bridge {

class ReportingBridge;

// Control identifiers of the two screens.
constexpr int kRirLabel = 60560;
constexpr int kRirAddressEdit = 60561;
constexpr int kRirEnableBox = 60562;

constexpr int kOrnetEnableBox = 60570;
constexpr int kSendMeasurementBox = 60571;
constexpr int kSendSpectrumBox = 60572;
constexpr int kMeasurementAlarmBox = 60575;
constexpr int kSearchAlarmBox = 60576;
constexpr int kAutoSendBox = 60577;
constexpr int kSpectrumIntervalEdit = 60578;
constexpr int kSpectrumIntervalLabel = 60579;
constexpr int kMeasurementIntervalEdit = 60580;
constexpr int kMeasurementIntervalLabel = 60581;
constexpr int kSpectrumWaitLabel = 60582;
constexpr int kSpectrumWaitEdit = 60583;
constexpr int kOrnetServerEdit = 60584;
constexpr int kOrnetServerLabel = 60585;
constexpr int kGpsPortLabel = 60586;
constexpr int kGpsPortEdit = 60587;
constexpr int kRepeatBox = 60588;
constexpr int kRepeatTimeoutLabel = 60589;
constexpr int kRepeatTimeoutEdit = 60590;
// This machine's: the ports found, the note when there is none, the track.
constexpr int kGpsPortList = 60591;
constexpr int kGpsPortNote = 60592;
constexpr int kExportTrackButton = 60593;

// Makes the bridge, provides it and adds its screens to the services' table.
void RegisterBridgeScreens(frame::Services& services);

frame::ScreenDefinition RirSettingsScreen();
frame::ScreenDefinition OrnetSettingsScreen(std::shared_ptr<ReportingBridge> bridge);

}  // namespace qarn::bridge
