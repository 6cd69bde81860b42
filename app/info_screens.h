#pragma once

namespace qarn::app {

// The screens that only show something until OK: power (20) and about (21).

constexpr int kInstrumentPowerBar = 60551;
constexpr int kInstrumentPowerText = 60552;
constexpr int kHandheldPowerBar = 60554;
constexpr int kHandheldPowerText = 60555;
constexpr int kAboutLabel = 60001;

void RegisterInfoScreens();

}  // namespace qarn::app
