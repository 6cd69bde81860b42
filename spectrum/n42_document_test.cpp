/*
 * Checks the N42 writer by reading its text back with pugixml, and the date texts that give a
 * spectrum its start by writing a moment and reading it again. ReadBack parses a document and
 * gathers what breaks the schema's rules, with CheckOrder walking the elements against the table
 * in ContentModels. The tests then expect an empty list and compare single values through Text.
 * Sample supplies a filled spectrum that a test may alter before writing it. The checker itself is
 * tried on two damaged documents, which it must reject.
 */
#include "spectrum/n42_document.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <ctime>
#include <map>
#include <pugixml.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "spectrum/measurement_date.h"

namespace qarn::spectrum {
namespace {

// The content models of the N42.42-2011 schema for the elements a spectrum
// document uses: each child in its order with how often it may stand there.
struct Particle {
    const char* name;
    // 0 makes the element optional; with 1 its absence is a problem.
    int least;
    int most;  // -1: unbounded
};
const std::map<std::string, std::vector<Particle>>& ContentModels() {
    // Built once and handed out by reference, so the iterators CheckOrder gets from separate calls
    // belong to the same map and may be compared. An element missing here is taken for one that
    // holds text only, so a new element with children needs an entry of its own.
    static const std::map<std::string, std::vector<Particle>> models = {
        {"RadInstrumentData",
         {{"Remark", 0, -1},
          {"RadInstrumentDataCreatorName", 0, 1},
          {"RadInstrumentInformation", 1, -1},
          {"RadItemInformation", 0, -1},
          {"RadDetectorInformation", 1, -1},
          {"EnergyCalibration", 0, -1},
          {"FWHMCalibration", 0, -1},
          {"TotalEfficiencyCalibration", 0, -1},
          {"FullEnergyPeakEfficiencyCalibration", 0, -1},
          {"IntrinsicFullEnergyPeakEfficiencyCalibration", 0, -1},
          {"IntrinsicSingleEscapePeakEfficiencyCalibration", 0, -1},
          {"IntrinsicDoubleEscapePeakEfficiencyCalibration", 0, -1},
          {"EnergyWindows", 0, -1},
          {"RadMeasurement", 0, -1},
          {"RadAnalysisResults", 0, -1},
          {"RadMeasurementGroup", 0, -1}}},
        {"RadInstrumentInformation",
         {{"Remark", 0, -1},
          {"RadInstrumentManufacturerName", 1, 1},
          {"RadInstrumentIdentifier", 0, 1},
          {"RadInstrumentModelName", 1, 1},
          {"RadInstrumentDescription", 0, 1},
          {"RadInstrumentClassCode", 1, 1},
          {"RadInstrumentVersion", 1, -1},
          {"RadInstrumentQualityControl", 0, -1},
          {"RadInstrumentCharacteristics", 0, -1}}},
        {"RadInstrumentVersion",
         {{"RadInstrumentComponentName", 1, 1}, {"RadInstrumentComponentVersion", 1, 1}}},
        {"RadDetectorInformation",
         {{"Remark", 0, -1},
          {"RadDetectorName", 0, 1},
          {"RadDetectorCategoryCode", 1, 1},
          {"RadDetectorKindCode", 1, 1},
          {"RadDetectorDescription", 0, 1}}},
        {"EnergyCalibration",
         {{"Remark", 0, -1}, {"CoefficientValues", 1, 1}, {"CalibrationDateTime", 0, 1}}},
        {"RadMeasurement",
         {{"Remark", 0, -1},
          {"MeasurementClassCode", 1, 1},
          {"StartDateTime", 1, 1},
          {"RealTimeDuration", 1, 1},
          {"Spectrum", 0, -1},
          {"GrossCounts", 0, -1},
          {"DoseRate", 0, -1},
          {"TotalDose", 0, -1},
          {"ExposureRate", 0, -1},
          {"TotalExposure", 0, -1},
          {"RadInstrumentState", 0, 1},
          {"RadDetectorState", 0, -1},
          {"RadItemState", 0, -1},
          {"OccupancyIndicator", 0, 1}}},
        {"Spectrum", {{"Remark", 0, -1}, {"LiveTimeDuration", 0, 1}, {"ChannelData", 1, -1}}},
        {"RadInstrumentState",
         {{"Remark", 0, -1},
          {"RadInstrumentModeCode", 0, 1},
          {"RadInstrumentModeDescription", 0, 1},
          {"RadInstrumentCharacteristics", 0, -1},
          {"StateVector", 0, 1}}},
        {"StateVector", {{"Remark", 0, -1}, {"GeographicPoint", 0, 1}}},
        {"GeographicPoint",
         {{"LatitudeValue", 1, 1}, {"LongitudeValue", 1, 1}, {"ElevationValue", 0, 1}}},
    };
    return models;
}

// Checks an element's children against its content model, and theirs below;
// an element without a model must hold text only.
void CheckOrder(const pugi::xml_node& element, std::vector<std::string>& problems) {
    const std::string name = element.name();
    const auto model = ContentModels().find(name);
    if (model == ContentModels().end()) {
        for (const pugi::xml_node& child : element.children()) {
            if (child.type() == pugi::node_element) {
                problems.push_back(name + " holds " + child.name());
            }
        }
        return;
    }
    const std::vector<Particle>& particles = model->second;
    // One pass with a cursor that only moves forward: `at` is the particle now being matched and
    // `seen` how many children have matched it. A child with another name moves the cursor on
    // until its own particle is found, and a required particle left behind without enough matches
    // is reported as lacking. A child whose particle already lies behind the cursor runs it off
    // the end, which is how a wrong order is noticed.
    size_t at = 0;
    int seen = 0;
    for (const pugi::xml_node& child : element.children()) {
        if (child.type() != pugi::node_element) {
            continue;
        }
        // The particle's name is made a std::string so that the characters are compared; two plain
        // char pointers would be compared as addresses.
        while (at < particles.size() && child.name() != std::string(particles[at].name)) {
            if (seen < particles[at].least) {
                problems.push_back(name + " lacks " + particles[at].name);
            }
            ++at;
            seen = 0;
        }
        // The cursor is used up here, so each later sibling would fail as well; one report stands
        // for them all.
        if (at == particles.size()) {
            problems.push_back(name + ": " + child.name() + " out of order or not allowed");
            return;
        }
        ++seen;
        if (particles[at].most >= 0 && seen > particles[at].most) {
            problems.push_back(name + ": too many " + child.name());
        }
        CheckOrder(child, problems);
    }
    // The particle under the cursor keeps its count for the first round, and those after it start
    // from 0. An EnergyCalibration with just a Remark ends the loop above at particle 0 with one
    // match, and this loop then reports the lacking CoefficientValues.
    for (; at < particles.size(); ++at, seen = 0) {
        if (seen < particles[at].least) {
            problems.push_back(name + " lacks " + particles[at].name);
        }
    }
}

// Reads a document as an analysis program would, checking what the schema
// requires of it on the way.
struct ReadBack {
    pugi::xml_document document;
    // What was found wrong, in the order of the checks; empty means the document passed.
    std::vector<std::string> problems;

    explicit ReadBack(const std::string& text) {
        const pugi::xml_parse_result parsed = document.load_string(text.c_str());
        // A text that cannot be parsed leaves nothing to examine, so the checks end here; the
        // later problems are collected side by side.
        if (!parsed) {
            problems.push_back(std::string("not XML: ") + parsed.description());
            return;
        }
        const pugi::xml_node root = document.document_element();
        if (std::string(root.name()) != "RadInstrumentData") {
            problems.push_back(std::string("root ") + root.name());
        }
        // pugixml does not resolve namespaces and treats xmlns as an ordinary attribute. The
        // default namespace is therefore compared as text, and further down a colon in a name
        // marks an element that a prefix takes out of it.
        if (std::string(root.attribute("xmlns").value()) != kN42Namespace) {
            problems.push_back("default namespace " + std::string(root.attribute("xmlns").value()));
        }
        // The ids are all gathered before a reference is looked up, so a reference may stand ahead
        // of the element it names.
        std::set<std::string> ids;
        for (const pugi::xpath_node& node : document.select_nodes("//*")) {
            const std::string name = node.node().name();
            if (name.find(':') != std::string::npos) {
                problems.push_back("element outside the N42 namespace: " + name);
            }
            if (const pugi::xml_attribute id = node.node().attribute("id")) {
                // A malformed id is not inserted, because the || stops at its first half, so a
                // reference to it is reported too. For a repeated id, insert returns false as its
                // second value.
                if (!std::regex_match(id.value(), std::regex("[A-Za-z_][A-Za-z0-9_.-]*")) ||
                    !ids.insert(id.value()).second) {
                    problems.push_back(std::string("bad or repeated id ") + id.value());
                }
            }
        }
        for (const char* reference :
             {"radDetectorInformationReference", "energyCalibrationReference",
              "radInstrumentInformationReference"}) {
            for (const pugi::xpath_node& node :
                 document.select_nodes((std::string("//*[@") + reference + "]").c_str())) {
                // This asks only whether some element has the id, not whether it is of the kind
                // the reference means.
                if (!ids.count(node.node().attribute(reference).value())) {
                    problems.push_back(std::string(reference) + " names no element");
                }
            }
        }
        CheckOrder(root, problems);
    }

    // Takes an XPath and gives the text of its first match. Without a match pugixml's null nodes
    // yield an empty string, so a missing element shows as a failed comparison and not as a crash.
    std::string Text(const char* path) const {
        return document.select_node(path).node().text().get();
    }
};

std::vector<double> Numbers(const std::string& text) {
    std::istringstream in(text);
    std::vector<double> numbers;
    // Reading stops at the end or at the first thing that is no number, so stray text shortens the
    // list and the comparison with the expected values fails.
    for (double n; in >> n;) {
        numbers.push_back(n);
    }
    return numbers;
}

N42Spectrum Sample(const std::vector<uint32_t>& counts) {
    N42Spectrum spectrum;
    spectrum.instrumentName = u"KV_PAGER#00000001";
    spectrum.dataCreator = "QarnIdentify 3.9";
    spectrum.programVersion = "3.9";
    // 10:05:00 UTC on 29 December 2026; with the offset of one hour the document says
    // 11:05:00+01:00.
    spectrum.startTime = std::chrono::system_clock::time_point(std::chrono::seconds(1798538700));
    spectrum.utcOffset = std::chrono::hours(1);
    spectrum.liveTime = 300;
    spectrum.realTime = 300;
    // A view of the caller's vector, which must outlive the spectrum; passing a temporary would
    // leave it dangling.
    spectrum.counts = counts;
    // Both coefficients are exact in binary and short in decimal, so they can be compared for
    // equality after the round trip.
    spectrum.a = -3.25;
    spectrum.b = 2.9375;
    spectrum.temperature = 21;
    spectrum.documentUuid = NewDocumentUuid();
    return spectrum;
}

TEST(N42Document, ReadBackInTheSchemasOrderWithItsValues) {
    std::vector<uint32_t> counts(512);
    for (uint32_t c = 0; c < counts.size(); ++c) {
        // The remainders rise and fall, so a lost or shifted channel shows: channel 31 holds 961,
        // channel 32 holds 1024 - 977 = 47.
        counts[c] = c * c % 977;
    }
    // The largest 32-bit count must be written as unsigned; a double holds it exactly, so the
    // comparison below stays strict.
    counts[511] = 4294967295u;
    const N42Spectrum spectrum = Sample(counts);
    const ReadBack file(N42DocumentText(spectrum));
    // front() is evaluated only when the expectation fails, hence not on an empty list.
    EXPECT_TRUE(file.problems.empty()) << file.problems.front();

    EXPECT_EQ(file.Text("/RadInstrumentData/RadInstrumentInformation/RadInstrumentIdentifier"),
              "00000001");
    EXPECT_EQ(file.Text("/RadInstrumentData/RadInstrumentInformation/RadInstrumentModelName"),
              "KV_PAGER");
    EXPECT_EQ(file.Text("//RadInstrumentVersion/RadInstrumentComponentVersion"), "3.9");
    EXPECT_EQ(file.Text("/RadInstrumentData/RadInstrumentDataCreatorName"), "QarnIdentify 3.9");
    EXPECT_EQ(file.Text("//RadDetectorInformation/RadDetectorCategoryCode"), "Gamma");
    EXPECT_EQ(Numbers(file.Text("//EnergyCalibration/CoefficientValues")),
              (std::vector<double>{-3.25, 2.9375, 0.0}));
    EXPECT_EQ(file.Text("//RadMeasurement/StartDateTime"), "2026-12-29T11:05:00+01:00");
    EXPECT_EQ(file.Text("//RadMeasurement/RealTimeDuration"), "PT300S");
    EXPECT_EQ(file.Text("//RadMeasurement/Spectrum/LiveTimeDuration"), "PT300S");
    const std::vector<double> read = Numbers(file.Text("//RadMeasurement/Spectrum/ChannelData"));
    EXPECT_EQ(read, std::vector<double>(counts.begin(), counts.end()));
    // The start is not estimated here, so the temperature is the first Remark, the one Text finds.
    EXPECT_NE(file.Text("//RadMeasurement/Remark").find("21"), std::string::npos);
    EXPECT_TRUE(file.document.select_nodes("//RadInstrumentState").empty())
        << "no fix, no position";
    // The UUID is random, so just its form can be checked, with the version digit 4 and a variant
    // digit from 8 to b.
    EXPECT_TRUE(std::regex_match(
        file.document.document_element().attribute("n42DocUUID").value(),
        std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
}

TEST(N42Document, APositionGoesInWhenThereIsAFix) {
    std::vector<uint32_t> counts = {1, 2, 3};
    N42Spectrum spectrum = Sample(counts);
    // The negative longitude tries the sign. The values have no more decimals than the writer
    // keeps, seven for the angles and one for the elevation, so the same doubles come back.
    spectrum.position =
        GeographicPosition{.latitude = 55.7512, .longitude = -37.6184, .elevation = 151.5};
    spectrum.startTimeEstimated = true;
    // Without a temperature the note about the estimated start is the only Remark.
    spectrum.temperature.reset();
    const ReadBack file(N42DocumentText(spectrum));
    EXPECT_TRUE(file.problems.empty()) << file.problems.front();
    const std::string point = "//RadInstrumentState/StateVector/GeographicPoint/";
    EXPECT_DOUBLE_EQ(std::stod(file.Text((point + "LatitudeValue").c_str())), 55.7512);
    EXPECT_DOUBLE_EQ(std::stod(file.Text((point + "LongitudeValue").c_str())), -37.6184);
    EXPECT_DOUBLE_EQ(std::stod(file.Text((point + "ElevationValue").c_str())), 151.5);
    EXPECT_NE(file.Text("//RadMeasurement/Remark").find("estimated"), std::string::npos);
}

// Tries the checker itself: if ReadBack overlooked errors, the empty problem lists in the other
// tests would prove nothing.
TEST(N42Document, TheCheckingReaderNoticesAWrongOrder) {
    std::vector<uint32_t> counts = {1};
    std::string text = N42DocumentText(Sample(counts));
    const size_t start = text.find("<RealTimeDuration>");
    const size_t end = text.find("</RealTimeDuration>") + std::string("</RealTimeDuration>").size();
    const std::string moved = text.substr(start, end - start);
    text.erase(start, end - start);
    // With RealTimeDuration in front, the cursor passes MeasurementClassCode and StartDateTime and
    // reports both as lacking; MeasurementClassCode then comes too late and is reported as out of
    // order.
    text.insert(text.find("<MeasurementClassCode>"), moved);
    EXPECT_FALSE(ReadBack(text).problems.empty());
    std::string otherNamespace = N42DocumentText(Sample(counts));
    // The closing quote in the search text ties the match to the end of the xmlns value. The
    // element order stays intact, so the namespace comparison alone has to notice the change.
    otherNamespace.replace(otherNamespace.find("2011/N42\""), 9, "2006/N42\"");
    EXPECT_FALSE(ReadBack(otherNamespace).problems.empty());
}

TEST(N42Document, TheStartIsTheRecordsDateOrTheSaveLessTheTime) {
    // A local time on a whole minute: the date text carries no seconds, so others would be lost in
    // the round trip.
    const QDateTime start(QDate(2026, 12, 29), QTime(11, 45));
    SpectrumRecord record;
    record.dateText = MeasurementDateText(start);
    record.accumulationTime = 600;
    record.temperature = kNoTemperature;
    // This moment lies in 2033, years after the record's date, so a start wrongly taken from the
    // save would stand out.
    const auto saved = std::chrono::system_clock::time_point(std::chrono::seconds(2000000000));
    const N42Spectrum dated = N42SpectrumOf(record, 1, 2, u"KV#1", saved, std::nullopt);
    EXPECT_FALSE(dated.startTimeEstimated);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(dated.startTime.time_since_epoch())
                  .count(),
              start.toSecsSinceEpoch());
    EXPECT_EQ(dated.liveTime, 600);
    EXPECT_EQ(dated.counts.size(), 512u);
    EXPECT_FALSE(dated.temperature) << "no reading";

    // Small letters, as a spectrum file gives the date back, read the same.
    std::u16string lower = record.dateText;
    // Lowers the letters A to Z alone; digits, separators and letters outside ASCII stay as the
    // locale wrote them.
    for (char16_t& c : lower) {
        c = c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c;
    }
    EXPECT_EQ(ParseMeasurementDate(lower), start);

    // Not a date in the expected form, so N42SpectrumOf must fall back to the save time:
    // 2000000000 - 600 = 1999999400.
    record.dateText = u"None";
    const N42Spectrum estimated = N42SpectrumOf(record, 1, 2, u"KV#1", saved, std::nullopt);
    EXPECT_TRUE(estimated.startTimeEstimated);
    EXPECT_EQ(estimated.startTime, saved - std::chrono::seconds(600));
}

TEST(MeasurementDate, EveryWrittenMinuteReadsBackInEachKindOfLocale) {
    const QLocale locales[] = {QLocale(QLocale::English, QLocale::UnitedStates),
                               QLocale(QLocale::German, QLocale::Germany), QLocale::c()};
    // 1970 and 2069 are the ends of the hundred years that a two-digit year can stand for: "70"
    // must read as 1970 and "69" as 2069. Midnight and noon try the 12-hour clock, where both are
    // written as 12.
    const QDateTime moments[] = {
        QDateTime(QDate(2000, 2, 29), QTime(14, 5)),  // "00" would be 1900, which has no such day
        QDateTime(QDate(1970, 1, 1), QTime(0, 0)),
        QDateTime(QDate(2069, 12, 31), QTime(23, 59)),
        QDateTime(QDate(2024, 2, 29), QTime(12, 0)),
    };
    for (const QLocale& locale : locales) {
        for (const QDateTime& moment : moments) {
            const std::u16string text = MeasurementDateText(moment, locale);
            EXPECT_EQ(ParseMeasurementDate(text, locale), moment)
                << QString::fromStdU16String(text).toStdString();
        }
    }
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(ParseMeasurementDate(u"2/29/00 2:05 pm", us),
              QDateTime(QDate(2000, 2, 29), QTime(14, 5)));
    // No year has a 30 February, so reading "00" as another century cannot rescue this text. The
    // next line fails because 1900 was no leap year and four digits must not be moved to 2000.
    EXPECT_FALSE(ParseMeasurementDate(u"2/30/00 2:05 PM", us));
    EXPECT_FALSE(ParseMeasurementDate(u"29 Feb 1900 00:00:00", QLocale::c()));
    // A year written with four digits is the year it says.
    EXPECT_EQ(ParseMeasurementDate(u"1 Jan 1850 00:00:00", QLocale::c()),
              QDateTime(QDate(1850, 1, 1), QTime(0, 0)));
}

TEST(MeasurementDate, ATwoDigitYearWhose1900sDayHadASummerTimeGapReads) {
    // Germany's summer time began on 14 April 1946 at 2:00; 2046's began in March.
    const QByteArray zone = qgetenv("TZ");
    // The zone is fixed because the gap exists only there; on a machine set to UTC the test would
    // pass without trying anything.
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    // The short text says "46", and 2:34 on that day of 1946 was skipped by the clocks. A reading
    // that builds the 1946 time first and then adds a hundred years would start from a time that
    // never was.
    const QDateTime moment(QDate(2046, 4, 14), QTime(2, 34));
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::German, QLocale::Germany)}) {
        const std::u16string text = MeasurementDateText(moment, locale);
        EXPECT_EQ(ParseMeasurementDate(text, locale), moment)
            << QString::fromStdU16String(text).toStdString();
    }
    // A null value means TZ was not set at all, which differs from set but empty, so it is removed
    // again and not set to "". Tests that run later in this process depend on the zone being
    // restored.
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    ::tzset();
}

}  // namespace
}  // namespace qarn::spectrum
