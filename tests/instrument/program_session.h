#pragma once

// The whole program on emulated instruments: kv-emulator processes on their
// ptys, each with its control socket and transcript, and QarnIdentify's frame
// started on them through the emulator Bluetooth backend. The test drives the
// poll steps itself; the tones go to a recording player.

#include <QColor>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app_frame.h"
#include "app/frame_test_support.h"
#include "platform/tone/tone_pattern.h"
#include "state/settings.h"
#include "tests/instrument/emulator_session.h"

namespace qarn::test {

// The tones the program played, in order.
class RecordingTones : public platform::TonePlayer {
  public:
    void Play(const platform::TonePattern& pattern) override { played.push_back(pattern); }
    std::vector<platform::TonePattern> played;
};

class ProgramSession {
  public:
    ProgramSession();
    ~ProgramSession();
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    // Starts kv-emulator as the instrument `name`, with `options` besides its
    // name, link, control socket and transcript.
    bool StartInstrument(const std::string& name, const std::vector<std::string>& options = {});
    // The instrument switched off (its process ends) and on again (a new
    // process on the same link, with the same options).
    void StopInstrument(const std::string& name);
    bool RestartInstrument(const std::string& name);
    // Settings to start from: the instrument list and the advanced mode.
    state::Settings& Settings() { return m_settings; }
    // Writes the settings file and starts the program on the instruments started.
    // `programFolder`: where the program runs from (its libraries and factory
    // files); empty: the build's bin folder.
    bool StartProgram(const std::filesystem::path& programFolder = {});
    // The instrument started as the only one listed, the program started on it
    // and on its search screen; false when any of it did not come.
    bool StartSearching(const std::string& name, const std::vector<std::string>& options = {});
    // A scratch folder of the session's own.
    std::filesystem::path Folder(const std::string& name) const;

    app::AppFrame& Frame() { return *m_frame; }
    frame::Services& Services() { return m_frame->Services(); }
    state::ProgramState& Program() { return m_frame->Program(); }
    int Screen() { return Services().Screens().CurrentScreen(); }
    QString Text(int controlId) { return Services().Controls().TextOf(controlId); }

    // As the user does it: a soft key (0 or 1), an item of its popup, a line
    // of a list box, a typed text, a command of a button.
    bool Press(int key);
    bool Choose(int key, const QString& item);
    bool SelectLine(int listId, const QString& line);
    void Type(int editId, const QString& text);
    void Command(int id);
    // The colour a control's text is shown in.
    QColor TextColour(int controlId);

    // One poll step of the current screen, then the window's events.
    void Step();
    // Steps until `done`; false when it did not come within `timeoutMs`.
    bool StepUntil(const std::function<bool()>& done, int timeoutMs = 20000);
    // Steps for `milliseconds`, 20 ms apart.
    void StepFor(int milliseconds);

    // A line to the instrument's control socket; its answer.
    std::string Control(const std::string& name, const std::string& line);
    // The commands the instrument was sent, in order, as its transcript has them.
    std::vector<std::string> Sent(const std::string& name);
    // The settings file as written.
    std::string SettingsFile();
    std::filesystem::path DataFolder() const;

    RecordingTones tones;
    // False: the tones go to the program's own output (ALSA's null device).
    bool recordTones = true;
    app::BoxAnswerer boxes;

  private:
    struct Instrument {
        std::vector<std::string> arguments;
        std::unique_ptr<EmulatorProcess> process;
        std::string link;
        std::string control;
        std::string transcript;
    };

    QTemporaryDir m_temp;
    state::Settings m_settings;
    std::map<std::string, Instrument> m_instruments;
    std::unique_ptr<app::AppFrame> m_frame;
};

}  // namespace qarn::test
