// The spectrum information (29): the measurement data of the current
// spectrum as text, taken once when the screen is built.

#include "spectrum/spectrum_screens.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/kit/shared_objects.h"

namespace qarn::spectrum {

namespace {

using frame::Services;

constexpr int kTextNone = 40212;
constexpr int kTextDate = 40238;
constexpr int kTextTime = 40239;
constexpr int kTextCountRate = 40240;
constexpr int kTextTemperature = 40241;
constexpr int kTextChannels = 40242;
constexpr int kWarmestShown = 49;  // degrees C either way; beyond it there was no reading

// The caller decides what counts as known; when `known` is false the value is ignored and the
// "none" text stands in for it.
QString NumberOrNone(const Services& services, int value, bool known) {
    return known ? QString::number(value) : services.Text(kTextNone);
}

// Negative times and count rates show as none, while 0 is a real value and is shown. A temperature
// of -49 or 49 still appears, 50 does not.
bool Paint(Services& services, const SpectrumState& spectrum) {
    const SpectrumRecord& record = spectrum.record;
    const std::pair<int, QString> rows[] = {
        {kTextDate, QString::fromStdU16String(record.dateText)},
        {kTextTime, NumberOrNone(services, record.accumulationTime, record.accumulationTime >= 0)},
        {kTextCountRate, NumberOrNone(services, record.countRate, record.countRate >= 0)},
        {kTextTemperature,
         NumberOrNone(services, record.temperature,
                      record.temperature >= -kWarmestShown && record.temperature <= kWarmestShown)},
        {kTextChannels, QString::number(record.channelCount)},
    };
    kit::ScreenControls& controls = services.Controls();
    // Each row takes two consecutive ids, the label first and its value next, so the fourth row
    // has the first id plus 6 and plus 7. Inserting a row shifts the ids of the rows after it.
    int id = kSpectrumInfoFirstRow;
    for (const auto& [label, value] : rows) {
        controls.AddLabel(id++, services.Text(label));
        controls.AddLabel(id++, value).font = kit::SharedFont(kit::kFont18Bold);
    }
    return services.BuildControls();
}

}  // namespace

// The paint function holds a share of the spectrum state, so the state lives at least as long as
// this definition, and it reads the record only when it runs.
frame::ScreenDefinition SpectrumInfoScreen(std::shared_ptr<SpectrumState> spectrum) {
    return {.number = frame::kScreenSpectrumInfo,
            .name = "spectrum information",
            .keepsTitleOverride = true,
            .handler = frame::ScreenHandler::kOkOnly,
            .menu = kit::OkOnlyKeys,
            .paint = [spectrum](Services& s) { return Paint(s, *spectrum); }};
}

}  // namespace qarn::spectrum
