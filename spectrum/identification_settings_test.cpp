/*
 * Checks the path of identification settings between the instrument's record, the setup text and
 * the form. FormOf fills a form from the first two; FormSetupValues turns a form back into key and
 * value pairs, and TakeSetupSettings and TakeRecordFields then carry it into the record. Two
 * further tests cover the reset, which works on the instrument's settings, and the material names
 * read from the data pool. The form tests need no files, while the last two each build their own
 * FactoryDataFolder, so nothing is shared between tests.
 */
#include "spectrum/identification_settings.h"

#include <gtest/gtest.h>

#include "spectrum/identification_test_support.h"

namespace qarn::spectrum {
namespace {

// Puts the given pairs under a fixed heading. A key and its value each take a line of their own
// ending in CR LF, so a caller must close the last value with one too.
std::string SetupText(const std::string& pairs) {
    return "Title\r\n$IDENTIFY_PARAMETER:\r\n\"output\"\r\n" + pairs;
}

// Units differ between form and storage: a stored variation of 1.0 shows as 0.05 (divided by 20),
// and a thickness of 0.003 shows as 3 (times 1000). The accuracy is a list position, not the
// number itself. One key is in small letters here to show that the lookup ignores case.
TEST(IdentificationSettingsForm, ShowsTheRecordAndTheSetupOnlyValues) {
    link::SettingsRecord record{};
    record.temperatureVariation = 1.0f;
    record.searchSensitivity = 3.0f;
    record.fwhm1 = 46.04f;
    record.fwExp1 = 3.0f;
    record.energy1 = 661.66f;
    record.autoCalibrationTime = 300;
    record.autoRegion1Max = 140;
    record.autoEnergy1 = 661.66f;
    record.fwhmScale = 1.0f;
    record.scaleSpectrum = 1;
    const IdentificationSettingsForm form = FormOf(
        record, SetupText("Abstand_Quelle:\r\n25\r\ndetektorangaben_genauigkeit:\r\n0.1\r\n"
                          "Absorbermaterial_Dicke:\r\n0.003\r\nAbsorbermaterial_Nummer:\r\n8\r\n"
                          "Quellenmaterial_Nummer:\r\n1\r\nAbsorber_Genauigkeit:\r\n0.5\r\n"));
    EXPECT_EQ(form.energyVariation, "0.05");
    EXPECT_EQ(form.sensitivity, "3.0");
    // 46.04 is cut to one decimal on the form, while the exponents keep four and the energies two.
    EXPECT_EQ(form.fwhm1, "46.0");
    EXPECT_EQ(form.fwExp1, "3.0000");
    EXPECT_EQ(form.energy1, "661.66");
    EXPECT_EQ(form.autoCalibrationTime, "300");
    EXPECT_EQ(form.autoMax1, "140");
    EXPECT_EQ(form.autoEnergy1, "661.66");
    EXPECT_EQ(form.fwhmScale, "1.0000");
    EXPECT_TRUE(form.scaleSpectrum);
    EXPECT_FALSE(form.addBackground);
    EXPECT_EQ(form.distance, "25");
    EXPECT_EQ(form.accuracy, 2) << "0.1 selects 10";
    EXPECT_EQ(form.absorberSize, "3");
    EXPECT_EQ(form.absorberType, 8);
    EXPECT_EQ(form.matrixType, 1);
    EXPECT_EQ(form.matrixSize, "") << "a key the setup lacks fills nothing";
    EXPECT_TRUE(form.absorberUnclear);

    const IdentificationSettingsForm other = FormOf(
        record,
        SetupText("Detektorangaben_Genauigkeit:\r\n0.15\r\nAbsorber_Genauigkeit:\r\n0.1\r\n"));
    EXPECT_EQ(other.accuracy, -1) << "15 is not in the list";
    EXPECT_FALSE(other.absorberUnclear);
    // Without a setup the form is still filled from the record; the setup-only fields stay empty.
    EXPECT_EQ(FormOf(record, std::nullopt).distance, "");
}

TEST(IdentificationSettingsForm, OkWritesTheSetupAndTakesTheSettings) {
    IdentificationSettingsForm form;
    form.sensitivity = "3.5";
    form.resolution = "1.2";
    form.energyVariation = "0.1";
    // The line break must not reach the setup, where each line is a key or a value: left in, the
    // rest of the text would become a key line of its own. The two parts are joined instead.
    form.distance = "25\r\nInjected:";
    form.accuracy = 3;
    form.absorberSize = "3";
    form.matrixSize = "12";
    form.absorberType = 8;
    // No material chosen: the list below has no Quellenmaterial_Nummer entry, so the setup's own
    // number is not overwritten.
    form.matrixType = -1;
    form.absorberUnclear = true;
    form.fwhm1 = "40.5";
    form.fwhm2 = "77";
    form.fwExp1 = "1";
    form.fwExp2 = "2";
    form.energy1 = "661.66";
    form.energy2 = "1460.83";
    std::vector<std::pair<std::string, std::string>> written;
    for (const SetupValue& value : FormSetupValues(form))
        written.emplace_back(value.key, value.value);
    // The order matters, since the flags given to TakeSetupSettings are matched to these entries
    // by position. The form's 0.1 becomes 2.00 (times 20), and position 3 of the accuracy list
    // becomes 0.20.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Peaksuchempfindlichkeit:", "3.5"},
        {"Peaksuchaufloesung:", "1.2"},
        {"Temperaturschwankungen:", "2.00"},
        {"Abstand_Quelle:", "25Injected:"},
        {"Detektorangaben_Genauigkeit:", "0.20"},
        {"Absorbermaterial_Dicke:", "0.003"},
        {"Quellenmaterial_Dicke:", "0.012"},
        {"Absorber_Genauigkeit:", "0.5"},
        {"Absorbermaterial_Nummer:", "8"},
        {"FWHM_FWHM1:", "40.5"},
        {"FWHM_FWHM2:", "77"},
        {"FWHM_EXP1:", "1"},
        {"FWHM_EXP2:", "2"},
        {"FWHM_Energie1:", "661.66"},
        {"FWHM_Energie2:", "1460.83"},
    };
    EXPECT_EQ(written, expected);

    // Only the keys the setup had become settings.
    std::vector<bool> found(expected.size(), true);
    // Stands for a setup without the sensitivity key, so the record must keep its 3.0 and not take
    // the form's 3.5.
    found[0] = false;
    link::SettingsRecord record{};
    record.searchSensitivity = 3.0f;
    const std::vector<std::string> taken = TakeSetupSettings(form, found, record);
    EXPECT_FLOAT_EQ(record.searchSensitivity, 3.0f);
    EXPECT_FLOAT_EQ(record.searchResolution, 1.2f);
    EXPECT_FLOAT_EQ(record.temperatureVariation, 2.0f);
    EXPECT_FLOAT_EQ(record.fwhm1, 40.5f);
    EXPECT_FLOAT_EQ(record.energy2, 1460.83f);
    // Nine of the 15 entries have a field in the record: three search values and six FWHM values.
    // One was not found, which leaves eight.
    EXPECT_EQ(taken.size(), 8u);
}

TEST(IdentificationSettingsForm, RecordFieldsFromTheScreen) {
    IdentificationSettingsForm form;
    form.addBackground = true;
    form.autoMin1 = "95";
    form.autoMax1 = "140";
    form.autoMin2 = "225";
    // Above the 16-bit range of the record's field, so it is held at 65535 and does not wrap round
    // to 34463.
    form.autoMax2 = "99999";
    form.autoEnergy1 = "661.66";
    form.autoEnergy2 = "abc";
    form.fwhmScale = "1.25";
    form.autoCalibrationTime = "600";
    link::SettingsRecord record{};
    // Set beforehand so that the form's unticked box is seen to clear it.
    record.scaleSpectrum = 1;
    TakeRecordFields(form, record);
    EXPECT_EQ(record.addBackground, 1u);
    EXPECT_EQ(record.scaleSpectrum, 0u);
    EXPECT_EQ(record.autoRegion1Min, 95);
    EXPECT_EQ(record.autoRegion1Max, 140);
    EXPECT_EQ(record.autoRegion2Max, 65535);
    EXPECT_FLOAT_EQ(record.autoEnergy1, 661.66f);
    EXPECT_FLOAT_EQ(record.autoEnergy2, 0.0f);
    EXPECT_FLOAT_EQ(record.fwhmScale, 1.25f);
    EXPECT_EQ(record.autoCalibrationTime, 600);
}

TEST(IdentificationSettings, TheResetTakesTheSetupsValues) {
    FactoryDataFolder data;
    link::InstrumentSettings instrument;
    // The interval has to survive the reset; the two values after it have to be wiped.
    instrument.record.addOnCalibrationInterval = 30 * link::kIntervalUnitsPerDay;
    instrument.record.scaleSpectrum = 1;
    instrument.record.calibrationPoints[1][3].channel = 7;
    const SetupFile setup(data.Files().identifySetup, nullptr, [](int) {});
    ResetIdentificationSettings(instrument, setup.Read());
    const link::SettingsRecord& r = instrument.record;
    EXPECT_EQ(r.reserved1, 2);
    EXPECT_EQ(r.reserved3, 1);
    EXPECT_EQ(r.addOn1ChannelMin, 100);
    EXPECT_EQ(r.addOn2ChannelMax, 600);
    EXPECT_EQ(r.autoCalibrationTime, 300);
    EXPECT_FLOAT_EQ(r.fwhmScale, 1.0f);
    EXPECT_EQ(r.scaleSpectrum, 0u);
    const uint64_t interval = r.addOnCalibrationInterval;  // the record is packed
    EXPECT_EQ(interval, 30 * link::kIntervalUnitsPerDay);
    EXPECT_EQ(r.calibrationPoints[1][3].channel, 0.0f);
    for (uint16_t channel : r.backgroundChannel)
        EXPECT_EQ(channel, link::kMissingBackgroundChannel);
    EXPECT_FLOAT_EQ(r.searchSensitivity, 3.0f);
    EXPECT_FLOAT_EQ(r.searchResolution, 1.0f);
    EXPECT_FLOAT_EQ(r.temperatureVariation, 4.0f);
    EXPECT_FLOAT_EQ(r.fwhm1, 21.2f);
    EXPECT_FLOAT_EQ(r.energy2, 1333.0f);
    EXPECT_FLOAT_EQ(instrument.calibration.energy1, 661.66f);
    EXPECT_FLOAT_EQ(instrument.calibration.energy2, 1460.0f);

    // The instrument still holds 21.2 from the first reset, so a 0 proves that old values are
    // cleared even when no setup replaces them.
    ResetIdentificationSettings(instrument, std::nullopt);
    EXPECT_FLOAT_EQ(instrument.record.fwhm1, 0.0f) << "no setup: the values stay 0";
}

TEST(IdentificationSettings, MaterialNamesOfTheDataPool) {
    FactoryDataFolder data;
    std::vector<int> pauses;
    const std::vector<std::u16string> names =
        MaterialNames(data.Files().dataPool, [&](int ms) { pauses.push_back(ms); });
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(names.front(), u"Air");
    EXPECT_EQ(names[8], u"Lead");
    EXPECT_EQ(names.back(), u"Uranium");
    // The names count only once an empty line closes the list, so a text that stops early gives
    // none, not a partial list.
    EXPECT_TRUE(MaterialNames("10,29\r\n\"0\",1.2,Air\r\n10,0.5\r\n").empty())
        << "no empty line: no names";
    EXPECT_EQ(MaterialNames("2,1\r\n\"0\",1.2,Air\r\n1,1\r\n\"1\",3,It's\r\n1,1\r\n\r\n"),
              std::vector<std::u16string>{u"Air"})
        << "an apostrophe ends the list";
    // A line without commas is taken whole, quotes included; otherwise the name is the part after
    // the commas.
    EXPECT_EQ(MaterialNames("\"Plain\"\r\n\r\n"), std::vector<std::u16string>{u"\"Plain\""});
    EXPECT_TRUE(
        MaterialNames(data.Path() / "none.dat", [&](int ms) { pauses.push_back(ms); }).empty());
    // A missing file gives an empty list at once, without waiting for it to appear.
    EXPECT_TRUE(pauses.empty());
}

}  // namespace
}  // namespace qarn::spectrum
