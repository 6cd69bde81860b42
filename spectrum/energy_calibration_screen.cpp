// Energy calibration coefficients (36, "Energy calibration" in the settings
// menu): the temperature table entry by entry, A and B of the energy scale,
// dFWHM, and the rescaling coefficients K1 and K2. Choosing another band
// keeps the fields in the band shown until then; OK writes the table to the
// instrument.

#include <QListWidget>
#include <QSignalBlocker>

#include "link/text_format.h"
#include "platform/gui/main_window.h"
#include "platform/gui/ui_thread.h"
#include "spectrum/calibration_table.h"
#include "spectrum/spectrum_state.h"
#include "spectrum/view_screens.h"
#include "state/settings_file.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/frame/soft_keys.h"
#include "ui/kit/menu_bar.h"
#include "ui/kit/shared_objects.h"

namespace qarn::spectrum {

namespace {

constexpr int kTemperatureLabel = 60360;
constexpr int kTemperatureList = 60361;
constexpr int kScaleHeading = 60363;
constexpr int kALabel = 60364;
constexpr int kAField = 60365;
constexpr int kBLabel = 60366;
constexpr int kBField = 60367;
constexpr int kDFwhmLabel = 60368;
constexpr int kDFwhmField = 60369;
constexpr int kRebinHeading = 60370;
constexpr int kK1Label = 60371;
constexpr int kK1Field = 60372;
constexpr int kK2Label = 60373;
constexpr int kK2Field = 60374;

constexpr int kTextTemperature = 40269;
constexpr int kTextRebin = 40270;  // "K1x^(-1) + K2x^(-2)"
constexpr int kTextScale = 40271;  // "A + Bx"
constexpr int kTextA = 40272;
constexpr int kTextB = 40273;
constexpr int kTextDFwhm = 40274;
constexpr int kTextK1 = 40275;
constexpr int kTextK2 = 40276;

// Temperatures the table's bands stand for.
constexpr int kColdestBand = -36;
constexpr int kWarmestBand = 40;
constexpr int kBandStep = 4;

constexpr int kLabelWidth = 64;

// Shared by the paint and handle functions of one screen definition. shownBand is an index into
// the instrument's table and must name the band whose values the fields hold, since StoreFields
// writes to that entry.
struct TableScreen {
    std::shared_ptr<SpectrumState> spectrum;
    int shownBand = 0;  // whose values the fields show
};

QString Formatted(const char* format, double value) {
    return QString::fromStdString(link::FormatText(format, value));
}

double FieldValue(frame::Services& services, int id) {
    return state::ParseLeadingDecimal(services.Controls().TextOf(id).toStdString());
}

void SetField(frame::Services& services, int id, const QString& text) {
    kit::SetTextIfChanged(services.Controls().ById(id), text);
}

// The formats also set the precision that StoreFields reads back: a B of 2.34567 is shown as
// 2.346, and 2.346 is what goes into the table when the band is left.
void ShowCalibration(frame::Services& services, const EnergyCalibration& calibration) {
    SetField(services, kAField, Formatted("%.1f", calibration.a));
    SetField(services, kBField, Formatted("%.3f", calibration.b));
    SetField(services, kDFwhmField, Formatted("%.1f", calibration.dFwhm));
    SetField(services, kK1Field, Formatted("%.0f", calibration.k1));
    SetField(services, kK2Field, Formatted("%.0f", calibration.k2));
}

// The fields, read as decimal numbers, become the calibration in force and
// the values of the band shown.
void StoreFields(frame::Services& services, TableScreen& screen) {
    EnergyCalibration& calibration = screen.spectrum->calibration;
    calibration.a = FieldValue(services, kAField);
    calibration.b = FieldValue(services, kBField);
    calibration.dFwhm = FieldValue(services, kDFwhmField);
    calibration.k1 = FieldValue(services, kK1Field);
    calibration.k2 = FieldValue(services, kK2Field);
    // shownBand is used as an index without a check, so it has to be a valid band before this
    // function is called.
    link::TableEntry& entry = services.Instrument().table[static_cast<size_t>(screen.shownBand)];
    entry.a = calibration.a;
    entry.b = calibration.b;
    entry.dFwhm = calibration.dFwhm;
    entry.k1 = calibration.k1;
    entry.k2 = calibration.k2;
}

// Overwrites the calibration in force, the fields and shownBand, so edits worth keeping must have
// gone through StoreFields first. The braces fill EnergyCalibration by position: a, b, dFwhm, k1,
// k2.
void ShowBand(frame::Services& services, TableScreen& screen, int band) {
    const link::TableEntry& entry = services.Instrument().table[static_cast<size_t>(band)];
    EnergyCalibration& calibration = screen.spectrum->calibration;
    calibration = {entry.a, entry.b, entry.dFwhm, entry.k1, entry.k2};
    screen.shownBand = band;
    ShowCalibration(services, calibration);
}

QListWidget* TemperatureList(frame::Services& services) {
    return qobject_cast<QListWidget*>(services.Controls().ById(kTemperatureList));
}

bool Paint(frame::Services& services, TableScreen& screen) {
    SpectrumRecord& record = screen.spectrum->record;
    // Integer division cuts towards zero, so 23 becomes 20 and -23 becomes -20. The rounded value
    // stays in the record.
    record.temperature = record.temperature / kBandStep * kBandStep;
    // A temperature beyond the bands (none read, or a file without one)
    // shows its band's own entry rather than an extrapolation from it.
    const int temperature = std::clamp(record.temperature, kColdestBand, kWarmestBand);
    screen.spectrum->calibration = SelectCalibration(services.Instrument().table, temperature);
    screen.shownBand = TemperatureBand(temperature);

    kit::ScreenControls& controls = services.Controls();
    const QFont* font = kit::SharedFont(kit::kFont14Regular);
    const int line = font ? kit::TextHeight(QString(), *font, 0, 'l') : 17;
    int top = 4;
    auto place = [](kit::ControlDescription& d, int left, int right, int top, int height) {
        d.left = left;
        d.right = right;
        d.top = top;
        d.bottom = top + height;
    };
    // heading and field share top by reference and move it down, so the order of the calls below
    // is the order on the screen. With a line of 17, the list starts at 4, the first heading at 4
    // + 34 + 8 = 46, and the A field at 46 + 17 + 4 = 67.
    auto heading = [&](int id, int textId) {
        place(controls.AddLabel(id, services.Text(textId), 'c'), 0, platform::kScreenWidth, top,
              line);
        top += line + 4;
    };
    auto field = [&](int labelId, int textId, int fieldId) {
        place(controls.AddLabel(labelId, services.Text(textId)), 4, kLabelWidth, top, line);
        place(controls.AddField(fieldId, 'e'), kLabelWidth, platform::kScreenWidth - 4, top, line);
        top += line + 5;
    };

    place(controls.AddLabel(kTemperatureLabel, services.Text(kTextTemperature)), 4, 120, top, line);
    place(controls.AddField(kTemperatureList, 'l'), 120, platform::kScreenWidth - 4, top, 2 * line);
    controls.Add('p').extra = kTemperatureBandCount - 1;
    top += 2 * line + 8;
    heading(kScaleHeading, kTextScale);
    field(kALabel, kTextA, kAField);
    field(kBLabel, kTextB, kBField);
    field(kDFwhmLabel, kTextDFwhm, kDFwhmField);
    heading(kRebinHeading, kTextRebin);
    field(kK1Label, kTextK1, kK1Field);
    field(kK2Label, kTextK2, kK2Field);
    const bool built = services.BuildControls();

    // The rows go in once BuildControls has run; without the list widget the screen counts as not
    // painted, whatever built says.
    QListWidget* list = TemperatureList(services);
    if (!list)
        return false;
    {
        // Adding rows and setting the current one would emit the list's signals; they are held
        // back so that filling the list is not taken for a choice of band.
        const QSignalBlocker quiet(list);
        // Row and band are the same number, which ChooseBand and Accept rely on: row 14 reads -36
        // + 14 * 4 = 20.
        for (int band = 0; band < kTemperatureBandCount; ++band)
            list->addItem(QString::number(kColdestBand + band * kBandStep));
        list->setCurrentRow(screen.shownBand);
    }
    ShowCalibration(services, screen.spectrum->calibration);
    return built;
}

// currentRow() is -1 when no row is current. Choosing the band already shown does nothing, as
// reloading it would throw away what was typed.
void ChooseBand(frame::Services& services, TableScreen& screen) {
    QListWidget* list = TemperatureList(services);
    const int band = list ? list->currentRow() : -1;
    if (band < 0 || band >= kTemperatureBandCount || band == screen.shownBand)
        return;
    // Storing comes first because ShowBand replaces both the fields and shownBand: going from band
    // 14 to 15, the fields are saved to entry 14 and then filled from entry 15.
    StoreFields(services, screen);
    ShowBand(services, screen, band);
}

// Stores the fields under the row selected in the list, then writes the table. If the write fails
// the screen is not left, so OK can be pressed again.
void Accept(frame::Services& services, TableScreen& screen) {
    QListWidget* list = TemperatureList(services);
    const int band = list ? list->currentRow() : -1;
    if (band < 0 || band >= kTemperatureBandCount)
        return;
    screen.shownBand = band;
    StoreFields(services, screen);
    platform::ShowWaitCursor();
    const bool written = WriteCalibrationTable(services);
    platform::RestoreCursor();
    if (written)
        services.Screens().GoBack();
}

}  // namespace

// The lambdas hold the TableScreen by shared pointer, so it lives as long as any of them and keeps
// its shownBand between paints and messages.
frame::ScreenDefinition EnergyCalibrationScreen(std::shared_ptr<SpectrumState> spectrum) {
    auto screen = std::make_shared<TableScreen>();
    screen->spectrum = std::move(spectrum);
    const frame::HandleFunction keys = frame::SoftKeys(
        [screen](frame::Services& services) { Accept(services, *screen); }, frame::GoBack);
    return {.number = frame::kScreenEnergyCalibration,
            .name = "energy calibration",
            .menu = kit::OkCancelKeys,
            .paint = [screen](frame::Services& services) { return Paint(services, *screen); },
            .handle =
                [screen, keys](frame::Services& services, const platform::Message& message) {
                    // A change of selection in the temperature list is handled here; every other
                    // message goes on to the soft keys, where OK runs Accept and Cancel goes back.
                    if (message.kind == platform::MessageKind::Command &&
                        message.id == kTemperatureList &&
                        message.notification == platform::kNotifySelChange) {
                        ChooseBand(services, *screen);
                        return true;
                    }
                    return keys(services, message);
                }};
}

}  // namespace qarn::spectrum
