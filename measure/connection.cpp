/*
 * Finds and connects the instrument, checks it, and opens the screen that fits its mode. The poll
 * of the connection screens calls Step: while nothing is connected it runs Sequence, and once
 * connected ConnectedStep serves a start request or asks the instrument for its mode.
 * ReconnectStep runs the same Sequence for an instrument picked from several. The steps share
 * instrumentKind and instrumentMode in the program state, and m_watch, which counts failed
 * attempts for the disconnect tone.
 */
#include "measure/connection.h"

#include <algorithm>
#include <cstdint>

#include "link/commands.h"
#include "link/instrument_link.h"
#include "link/settings_image.h"
#include "measure/alarm_sound.h"
#include "measure/measure_log.h"
#include "measure/simple_mode.h"
#include "platform/gui/main_window.h"
#include "platform/gui/notification.h"
#include "platform/gui/ui_thread.h"
#include "platform/shell/shell_api.h"
#include "platform/text/text8.h"
#include "spectrum/accumulation.h"
#include "spectrum/identification.h"
#include "spectrum/identification_library.h"
#include "spectrum/identification_settings.h"
#include "spectrum/measurement_date.h"
#include "spectrum/spectrum_state.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/kit/shared_objects.h"
#include "ui/kit/strings.h"

namespace qarn::measure {

namespace {

using frame::PollResult;
using frame::Services;

constexpr int kTextLooking = 40107;        // "Looking for available instruments..."
constexpr int kTextNotFound = 40110;       // "Instruments are not found!"
constexpr int kTextWarning = 40112;        // "Warning!"
constexpr int kTextFound = 40114;          // "Instrument %s is found..."
constexpr int kTextResetQuestion = 40115;  // "Settings read error! Reset settings? ..."
constexpr int kTextEmptyList = 40359;      // "The instruments list is empty! ..."
constexpr int kTextPower = 40181;          // "Power"
constexpr int kTextBatteryLow = 40360;  // "<HTML><BODY>...The %s instrument's battery is low!..."
constexpr int kTextError = 40117;       // "Error!"
constexpr int kTextCheckIdentifySettings = 40344;  // "Check Identify settings and restart program!"
// Not in the string tables: shown as they are in every language.
const QString kTextLibraryMissing = QStringLiteral("Error load Identify library! Error code %d.");
const QString kTextFatalError = QStringLiteral("Fatal error");

// ConnectedStep calls this at every tick, mostly with the text already shown; the label is then
// left as it is.
void SetLabel(Services& services, const QString& text) {
    kit::SetTextIfChanged(services.Controls().ById(kConnectionLabel), text);
}

QString FoundText(Services& services) {
    return kit::FormatText(services.Text(kTextFound),
                           {QString::fromStdU16String(services.Settings().deviceName)});
}

// Only the label is described here; its id lets SetLabel find it later and change the text without
// a new paint.
bool Paint(Services& services) {
    // What the label says is true whenever the screen is shown, also on the
    // way back to it while an instrument is connected.
    const QString text = services.Connected() ? FoundText(services) : services.Text(kTextLooking);
    kit::ControlDescription& label = services.Controls().Add('s', text);
    label.id = kConnectionLabel;
    label.align = 'c';
    label.left = 0;
    label.right = platform::kScreenWidth;
    // Room for the longest of its texts (the found and empty-list messages), not just the first.
    label.top = 80;
    label.bottom = 180;
    label.font = kit::SharedFont(kit::kFont18Bold);
    label.textColour = &kit::kNormalText;
    // Without the shared objects the label gets no brush of its own.
    label.brush = kit::Shared() ? &kit::Shared()->screenBrush : nullptr;
    return services.BuildControls();
}

// Does nothing without a notification service or when no notice is up, so it can be called at any
// time.
void RemoveBatteryNotice(Services& services) {
    platform::UserNotification* notice = services.Notification();
    if (notice && notice->Shown())
        notice->Remove();
}

// The common end of an attempt that failed. Clearing the kind makes the next tick try again, at
// the retry interval; a successful Sequence sets the connection interval back. The battery timer
// and notice go too, as they concern an instrument that is no longer connected.
void NotFound(Services& services) {
    services.StopTimer(frame::kTimerBattery);
    RemoveBatteryNotice(services);
    services.Screens().SetPollInterval(kRetryIntervalMs);
    services.Program().instrumentKind = state::kKindNone;
    SetLabel(services, services.Text(kTextNotFound));
}

// The instrument no longer answers: the next tick connects anew.
void Lost(Services& services) {
    // Unlike NotFound, this leaves the label, the poll interval and the battery timer alone; the
    // Sequence of the next tick deals with them.
    services.Program().instrumentMode = state::kModeNone;
    services.Program().instrumentKind = state::kKindNone;
}

// The finder returns the kind and its failure codes in the same int, so a result has to pass this
// test before it is stored as a kind.
bool IsKind(int result) {
    return result == state::kKindGamma || result == state::kKindGammaNeutron ||
           result == state::kKindGm;
}

// Built from the current deviceName, so it has to be called after the finder has settled which
// instrument is connected.
link::SettingsImage ImageOf(Services& services, link::InstrumentCommands& commands) {
    return link::SettingsImage(commands, services.Files().backupFolder,
                               platform::ToText8(services.Settings().deviceName));
}

}  // namespace

Q_LOGGING_CATEGORY(lcMeasure, "qarn.measure", QtWarningMsg)

Connection::ImageOutcome Connection::ReadSettingsImage(Services& services) {
    // Reads the settings image and repairs a damaged one, first from the backup and then from the
    // factory image. Losing the link at the reading or the repair gives kLost, which is a reason
    // to connect again and not a sign of damage.
    std::optional<link::InstrumentCommands> commands = services.Commands();
    if (!commands)
        return ImageOutcome::kLost;
    link::SettingsImage image = ImageOf(services, *commands);
    link::InstrumentSettings& instrument = services.Instrument();
    const link::ImageReadResult read = image.ReadImage(link::ImageSource::kSettings, instrument);
    if (read == link::ImageReadResult::kTransportError)
        return ImageOutcome::kLost;
    // Reached with a good or a damaged image, but before any repair is written.
    commands->BringIntoSearch();
    if (read == link::ImageReadResult::kChecksumError) {
        qCWarning(lcMeasure, "the instrument's settings image is damaged: restoring it");
        // A backup that can be read is written back to the instrument, and the factory image is
        // left alone. Only without a backup is the factory image tried; if its checksum is bad as
        // well, nothing is left to restore from.
        if (image.ReadBackup(instrument)) {
            if (!image.WriteImage(&instrument.record, &instrument.table, instrument.calibration))
                return ImageOutcome::kLost;
        } else {
            switch (image.RestoreFactoryImage(instrument)) {
                case link::ImageReadResult::kGood:
                    break;
                case link::ImageReadResult::kChecksumError:
                    return ImageOutcome::kBeyondRepair;
                case link::ImageReadResult::kTransportError:
                    return ImageOutcome::kLost;
            }
        }
    }
    // Only a good or restored image gets this far; every other outcome has returned. A damaged
    // image therefore never replaces the backup.
    image.WriteBackup(instrument);
    return ImageOutcome::kGood;
}

// Returns 1 for either answer, because a screen or the exit takes over from here. A 0 would let
// Step navigate back to the connection screen over it.
int Connection::OfferSettingsReset(Services& services) {
    const int answer =
        services.ModalMessageBox(services.Text(kTextResetQuestion), services.Text(kTextWarning),
                                 QARN_MB_YESNO | QARN_MB_ICONWARNING);
    // Any answer but yes, such as a closed box, counts as a refusal: the program is asked to exit
    // and the connection is dropped.
    if (answer != QARN_ID_YES) {
        services.Screens().RequestExit(false);
        NotFound(services);
        return 1;
    }
    // The record's factory values, with the identification's from its setup.
    spectrum::ResetIdentificationSettings(
        services.Instrument(), spectrum::IdentificationOf(services).Setup(services.Files()).Read());
    // An empty calibration and the new mode are set before the screen opens, so that it does not
    // start with those of the earlier instrument.
    m_calibration = {};
    services.Program().instrumentMode = state::kModeBuiltInCalibration;
    services.Screens().Open(frame::kScreenBuiltInCalibration);
    if (std::optional<link::InstrumentCommands> commands = services.Commands())
        commands->TakeControl();
    return 1;
}

// One whole connection attempt. 1 means that another screen or the exit has taken over, and the
// caller must not navigate. 0 covers both failure and success, which the caller tells apart by
// services.Connected(). With selected set, the instrument in m_chosen is tried instead of a search
// through the list.
int Connection::Sequence(Services& services, bool selected) {
    state::ProgramState& program = services.Program();
    // Cleared before the first check that can fail, so an attempt that ends early leaves no mode
    // or settings record of the previous instrument.
    program.instrumentMode = state::kModeNone;
    services.Instrument().record = {};
    SetLabel(services, services.Text(kTextLooking));

    // Every instrument name begins with the model prefix.
    if (program.settings.deviceList.find(u"KV") == std::u16string::npos) {
        qCInfo(lcMeasure, "connection attempt: the instrument list is empty");
        services.ModalMessageBox(services.Text(kTextEmptyList), services.Text(kTextWarning),
                                 QARN_MB_OK | QARN_MB_ICONWARNING);
        NotFound(services);
        return 0;
    }
    link::InstrumentLink* link = services.Link();
    if (!link) {
        qCInfo(lcMeasure, "connection attempt: the program has no instrument link");
        NotFound(services);
        return 0;
    }
    qCInfo(lcMeasure,
           selected ? "connection attempt to the chosen instrument" : "connection attempt");
    // Yields the instrument's kind, or a code saying that the user has to choose or that nothing
    // was found.
    const int result = selected ? link->finder.ConnectSelected(m_chosen) : link->finder.Connect();
    if (result == link::kConnectChoose) {
        qCInfo(lcMeasure, "connection attempt: several listed instruments in range");
        // Opening the selection ends this attempt with 1. If the screen cannot be opened, the
        // attempt counts as failed and is repeated.
        if (services.Screens().Open(frame::kScreenSelection))
            return 1;
        NotFound(services);
        return 0;
    }
    // Everything that is not one of the three kinds ends here; the codes are told apart only for
    // the log.
    if (!IsKind(result)) {
        qCInfo(lcMeasure, "connection attempt failed: %s",
               result == link::kConnectNotFound ? "no listed instrument in range"
                                                : "no connection or no identity");
        NotFound(services);
        return 0;
    }
    state::Settings& settings = program.settings;
    // The list is a single text in which each name added here ends in a line break. A name already
    // found in it is not added again.
    if (settings.deviceList.find(settings.deviceName) == std::u16string::npos)
        settings.deviceList += settings.deviceName + u"\r\n";
    // Set before BatteryCheck, which reads the level only while services.Connected() holds.
    program.instrumentKind = result;
    SetLabel(services, FoundText(services));
    qCInfo(lcMeasure, "connected to %s, kind %d",
           QString::fromStdU16String(settings.deviceName).toUtf8().constData(), result);
    BatteryCheck(services);

    link::InstrumentCommands commands = link->Commands();
    const std::optional<bool> sound = commands.ReadSound();
    const std::optional<bool> vibro = commands.ReadVibro();
    // The threshold is asked for only when both switches came, and the temperature only when the
    // threshold did. A present temperature therefore proves that all four answers arrived, and a
    // broken link is not asked further questions.
    const std::optional<double> threshold =
        sound && vibro ? commands.ReadThreshold(link::Threshold::kDoseRate1) : std::nullopt;
    const std::optional<int> temperature = threshold ? commands.ReadTemperature() : std::nullopt;
    if (!temperature) {
        qCInfo(lcMeasure, "connected, but the switches, threshold or temperature did not come");
        NotFound(services);
        return 0;
    }
    // Stored only after all four answers, so a half-finished attempt does not change the switches
    // in the settings.
    settings.mySound = *sound;
    settings.vibro = *vibro;

    // The image is read before the library is checked and before control is taken, as either is
    // pointless without valid settings.
    switch (ReadSettingsImage(services)) {
        case ImageOutcome::kLost:
            qCInfo(lcMeasure, "connected, but the settings image could not be read");
            NotFound(services);
            return 0;
        case ImageOutcome::kBeyondRepair:
            qCWarning(lcMeasure, "the settings image is damaged beyond repair");
            return OfferSettingsReset(services);
        case ImageOutcome::kGood:
            break;
    }
    // The identification library is required: without it the program ends.
    const int library = spectrum::CheckIdentificationAtConnection(services);
    // The sign decides: a negative result ends the program, a positive one leads to the
    // identification settings, and 0 lets the connection go on.
    if (library < 0) {
        qCCritical(lcMeasure, "the identification library cannot be loaded: %d", library);
        services.ModalMessageBox(kit::FormatText(kTextLibraryMissing, {QString::number(library)}),
                                 kTextFatalError, QARN_MB_OK | QARN_MB_ICONERROR);
        services.Screens().RequestExit(false);
        return 1;
    }
    if (library > 0) {
        qCWarning(lcMeasure, "the identification library refused its setup or library: %d",
                  library);
        services.ModalMessageBox(services.Text(kTextCheckIdentifySettings),
                                 services.Text(kTextError), QARN_MB_OK | QARN_MB_ICONERROR);
        // The instrument stays connected in this case: its kind is not cleared, so the next tick
        // of the connection screen goes to ConnectedStep and does not search again.
        services.Screens().Navigate(frame::kScreenConnectionFirst);
        services.Screens().Open(frame::kScreenIdentifySettings);
        commands.TakeControl();
        return 1;
    }
    commands.TakeControl();
    SetLabel(services, FoundText(services));
    // Connected: the next tick opens the measurement screen without waiting out a retry.
    services.Screens().SetPollInterval(kConnectionIntervalMs);
    // The same value as after a failure: Step returns kRearm, and the tick that follows finds the
    // instrument connected.
    return 0;
}

// Asks the instrument for its mode and records it in the program state. Only a driven mode is
// stored; for the others the caller decides what instrumentMode becomes, as ConnectedStep does by
// setting search.
link::ModeReading Connection::ReadMode(Services& services, bool wantProgress) {
    state::ProgramState& program = services.Program();
    // Simple mode is not available for kKindGm, so the setting is moved to advanced before
    // anything below or in the callers depends on it.
    if (program.instrumentKind == state::kKindGm &&
        program.settings.programMode == state::kSimpleMode)
        program.settings.programMode = state::kAdvancedMode;
    std::optional<link::InstrumentCommands> commands = services.Commands();
    const link::Reply reply = commands ? commands->ReadInfo() : link::Reply();
    if (!reply) {
        // Only a link that is down clears the mode. After another failure the last known mode
        // stays.
        if (reply.Failure() == link::LinkFailure::kLinkDown)
            program.instrumentMode = state::kModeNone;
        return {};
    }
    link::ModeReading reading = link::ClassifyMode(*reply, wantProgress);
    if (reading.result == link::ModeResult::kDriven && reading.mode)
        program.instrumentMode = *reading.mode;
    // Set here and never cleared here; Step and ReconnectStep clear it by replacing the whole
    // watch. It marks that an instrument has answered, so that its later silence counts as a
    // disconnect.
    if (reading.answering)
        m_watch.answering = true;
    return reading;
}

// Turns the user's start request into a screen. True means that the screen was opened; false, for
// no request or for a step that failed, lets ConnectedStep go on with the instrument's own mode.
bool Connection::ApplyStartRequest(Services& services) {
    state::ProgramState& program = services.Program();
    std::optional<link::InstrumentCommands> commands = services.Commands();
    if (!commands)
        return false;
    frame::ScreenMachine& screens = services.Screens();
    switch (program.startRequest) {
        case state::kStartMeasure:
            // In simple mode the measure and identify requests take the same way: the simple mode
            // is started and the search screen opened.
            if (program.SimpleMode()) {
                m_simpleMode->Start(services);
                return screens.Open(frame::kScreenSearch);
            }
            program.instrumentMode = state::kModeDoseRate;
            // The order matters: the screen opens only if the instrument could be brought into
            // search.
            return commands->BringIntoSearch() && screens.Open(frame::kScreenDoseRate);
        case state::kStartSpectrum:
            if (!commands->BringIntoSearch())
                return false;
            program.instrumentMode = state::kModeSpectrum;
            // Spectrum and identify open the same screen; the goal set here is what tells them
            // apart later, when ConnectedStep picks between accumulation and identification.
            program.accumulationGoal = state::kGoalView;
            return screens.Open(frame::kScreenPreAccumulation);
        case state::kStartIdentify:
            if (program.SimpleMode()) {
                m_simpleMode->Start(services);
                return screens.Open(frame::kScreenSearch);
            }
            if (!commands->BringIntoSearch())
                return false;
            program.accumulationGoal = state::kGoalQuickIdentification;
            program.instrumentMode = state::kModeSpectrum;
            return screens.Open(frame::kScreenPreAccumulation);
        default:
            return false;
    }
}

// One tick with a connected instrument. kEntered means that a screen was opened, kRearm asks for
// another tick. A start request goes before the mode, so the user's wish wins over what the
// instrument happens to be doing.
PollResult Connection::ConnectedStep(Services& services) {
    // A connection that stands ends the run of failures, so the next disconnect starts counting
    // from 0.
    m_watch.failures = 0;
    // The screen shows the connected state; the keys already there stay, so
    // that an open popup stays open.
    SetLabel(services, FoundText(services));
    frame::ScreenMachine& screens = services.Screens();
    if (screens.CurrentScreen() != frame::kScreenConnectionFirst) {
        screens.Navigate(frame::kScreenConnectionFirst);
        screens.RebuildMenuBar(frame::kScreenConnectionFirst);
    }
    if (ApplyStartRequest(services))
        return PollResult::kEntered;

    state::ProgramState& program = services.Program();
    const link::ModeReading reading = ReadMode(services, false);
    switch (reading.result) {
        case link::ModeResult::kNoReply:
            qCInfo(lcMeasure, "the instrument does not answer: connecting anew");
            Lost(services);
            return PollResult::kRearm;
        // An error reply shows that the link still works, so the instrument stays connected and is
        // asked again at the next tick.
        case link::ModeResult::kErrorReply:
            return PollResult::kRearm;
        case link::ModeResult::kNotDriven: {
            // A mode this program does not drive: back to search.
            program.instrumentMode = state::kModeSearch;
            std::optional<link::InstrumentCommands> commands = services.Commands();
            // An instrument that cannot be brought back into search is treated like one that does
            // not answer.
            if (!commands || !commands->BringIntoSearch()) {
                Lost(services);
                return PollResult::kRearm;
            }
            break;
        }
        case link::ModeResult::kDriven:
            break;
    }
    // -1 means that no screen is chosen yet. Test and calibration are chosen first, and the
    // "screen < 0" checks below keep the later choices from replacing them.
    int screen = -1;
    switch (program.instrumentMode) {
        case state::kModeTest:
            screen = frame::kScreenTest;
            break;
        case state::kModeCalibration:
            screens.SetTitleOverride({});
            screen = frame::kScreenCalibration;
            break;
        default:
            break;
    }
    // Tested before the spectrum and search modes, so in simple mode an accumulating instrument
    // also leads to the search screen.
    if (screen < 0 && program.SimpleMode()) {
        m_simpleMode->Start(services);
        screen = frame::kScreenSearch;
    } else if (screen < 0 && program.instrumentMode == state::kModeSpectrum) {
        // The instrument accumulates: the program's spectrum starts afresh, time-stamped
        // now, at the count rate of the accumulation's status.
        if (auto* spectrum = services.Find<spectrum::SpectrumState>()) {
            // Comes before the date and the count rate, which are then written into the fresh
            // record.
            spectrum::ResetSpectrum(*spectrum, program.accumulationGoal);
            spectrum->record.dateText = spectrum::MeasurementDateTextNow();
            std::optional<link::InstrumentCommands> commands = services.Commands();
            const link::Reply status = commands ? commands->ReadInfo() : link::Reply();
            // A second "info" is needed because ReadMode hands on only the mode. requireSearch is
            // false as the instrument is accumulating: with it set, ParseStatus fails on a
            // "spectr_acc" reply.
            const link::StatusReading reading =
                status ? link::ParseStatus(*status, {.gamma = true, .requireSearch = false},
                                           program.instrumentKind, program.settings)
                       : link::StatusReading{};
            // Without a gamma part the count rate stays as the reset left it. The rate is unsigned
            // and the field signed, so larger values are capped instead of turning negative.
            if (reading.gamma)
                spectrum->record.countRate =
                    int32_t(std::min<uint32_t>(reading.gamma->countRateInt, INT32_MAX));
        }
        // The goal outlives the instrument's own mode word, which is the same for every
        // accumulation. Quick identification gives kModeSpectrum with the identification screen,
        // automatic calibration gives its own mode with the accumulation screen, and other goals
        // give kModeSpectrum with the accumulation screen.
        const int goal = program.accumulationGoal;
        program.instrumentMode = goal == state::kGoalAutoCalibration
                                     ? state::kModeAutoCalibrationAccumulation
                                     : state::kModeSpectrum;
        screen = goal == state::kGoalQuickIdentification ? frame::kScreenIdentification
                                                         : frame::kScreenAccumulation;
    } else if (screen < 0 && program.instrumentMode == state::kModeSearch) {
        screen = frame::kScreenSearch;
    }
    // A mode without a branch above leaves -1, and a screen may refuse to open; in both cases the
    // next tick tries again.
    if (screen < 0 || !screens.Open(screen))
        return PollResult::kRearm;
    return PollResult::kEntered;
}

// The poll step of the connection screens. While the attempt runs, the current screen is
// kScreenConnection, which has no keys; afterwards kScreenConnectionFirst brings the start keys
// back.
PollResult Connection::Step(Services& services) {
    if (services.Connected())
        return ConnectedStep(services);
    frame::ScreenMachine& screens = services.Screens();
    platform::ShowWaitCursor();
    screens.Navigate(frame::kScreenConnection);
    screens.RebuildMenuBar(frame::kScreenConnection);
    // Another screen or the exit has taken over, so the count for the disconnect tone starts anew
    // and no navigation follows.
    if (Sequence(services) == 1) {
        m_watch = {};
        return PollResult::kEntered;
    }
    if (!services.Connected()) {
        // Failures count only after an instrument has answered, so a program started with no
        // instrument in range stays quiet.
        if (m_watch.answering) {
            ++m_watch.failures;
            // With a limit of n, the first n failures are silent and the tone sounds at failure n
            // + 1 and at each one after it, until a connection resets the count.
            if (m_watch.failures > kSilentFailures && services.Settings().soundOnDisconnect)
                PlayDisconnectTone(services);
        } else {
            m_watch.failures = 0;
        }
    }
    screens.Navigate(frame::kScreenConnectionFirst);
    screens.RebuildMenuBar(frame::kScreenConnectionFirst);
    return PollResult::kRearm;
}

// The attempt for the instrument the user picked. The watch is cleared whatever the outcome, so a
// failure here neither sounds the disconnect tone nor adds to the count of the former instrument.
PollResult Connection::ReconnectStep(Services& services) {
    const int entered = Sequence(services, true);
    m_watch = {};
    if (entered == 1)
        return PollResult::kEntered;
    services.Screens().Navigate(frame::kScreenConnectionFirst);
    services.Screens().RebuildMenuBar(frame::kScreenConnectionFirst);
    return PollResult::kRearm;
}

// Called by Sequence after connecting. The timer is stopped at the start and set again at the end,
// so an extra call restarts the interval and does not add a second timer.
void Connection::BatteryCheck(Services& services) {
    services.StopTimer(frame::kTimerBattery);
    // Removed before the new reading, so a notice disappears once the battery is no longer low,
    // and a new one carries the current name.
    RemoveBatteryNotice(services);
    std::optional<link::InstrumentCommands> commands = services.Commands();
    platform::UserNotification* notice = services.Notification();
    if (commands && services.Connected()) {
        const std::optional<int> level = commands->ReadBattery();
        // A level that could not be read shows nothing; the next check tries again.
        if (level && BatteryLow(*level) && notice) {
            // The text is HTML: the name goes in as text, whatever it holds.
            const QString name =
                QString::fromStdU16String(services.Settings().deviceName).toHtmlEscaped();
            notice->Show(services.Text(kTextPower),
                         kit::FormatText(services.Text(kTextBatteryLow), {name}),
                         kBatteryNoticeSeconds);
        }
    }
    // Started even when nothing was read, so one failed reading does not end the checks. NotFound
    // is what stops them.
    services.StartTimer(frame::kTimerBattery, kBatteryCheckIntervalMs);
}

// Builds the definitions of the connection screens from common values. The poll functions hold the
// shared pointer, so the Connection lives as long as a definition does, and screens made from the
// same pointer share one watch and one chosen instrument.
frame::ScreenDefinition ConnectionScreen(int number, std::shared_ptr<Connection> connection) {
    frame::ScreenDefinition screen{.number = number,
                                   .name = "connection",
                                   .pollIntervalMs = kConnectionIntervalMs,
                                   .root = true,
                                   .handler = frame::ScreenHandler::kConnection,
                                   .pollStep = frame::PollStep::kConnection,
                                   .menu = kit::NoKeys,
                                   .paint = Paint,
                                   .modeMenu = true};
    switch (number) {
        case frame::kScreenConnectionFirst:
            screen.name = "connection, first paint";
            screen.menu = kit::StartKeys;
            screen.poll = [connection](Services& services) { return connection->Step(services); };
            break;
        case frame::kScreenConnectSelected:
            screen.name = "connection to the selected";
            // This screen is opened from the selection and is not a root. It runs ReconnectStep,
            // which makes a single attempt for the chosen instrument and then returns to the first
            // connection screen.
            screen.root = false;
            screen.pollStep = frame::PollStep::kReconnect;
            screen.modeMenu = false;
            screen.poll = [connection](Services& services) {
                return connection->ReconnectStep(services);
            };
            break;
        default:
            screen.poll = [connection](Services& services) { return connection->Step(services); };
            break;
    }
    return screen;
}

}  // namespace qarn::measure
