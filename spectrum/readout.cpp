/*
 * Asks the instrument for its spectrum with text commands and picks the replies apart field by
 * field. FullReadout collects four blocks in a copy of the record; ReadFullSpectrum drives it to
 * the end in one call, while a poll step can advance it with single calls of Step.
 * ReadQuickSpectrum writes straight into the shared record, but only after the whole reply has
 * been parsed, and applies the calibration itself. After a full readout that is left to
 * PostProcessFullSpectrum. Both paths report a lost link through the instrument mode in the
 * program state.
 */
#include "spectrum/readout.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "link/reply_fields.h"
#include "link/text_format.h"

namespace qarn::spectrum {

namespace {

constexpr int kValuesPerReply = 128;
constexpr int kShortestAccumulation = 10;  // seconds

bool Holds(std::string_view payload, std::string_view text) {
    return payload.find(text) != std::string_view::npos;
}

// A value of a reply written in hexadecimal: every character a digit.
std::optional<uint32_t> StrictHex(std::string_view text) {
    // Eight hexadecimal digits are the most that fit 32 bits, so a longer text is refused instead
    // of overflowing.
    if (text.empty() || text.size() > 8) {
        return std::nullopt;
    }
    // The cast is needed because isxdigit is undefined for negative char values. Signs and a 0x
    // prefix are refused as well.
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
    }
    return link::ParseHexValue(text);
}

// The degrees between "tc=" and the "deg" after it.
std::optional<int> Degrees(std::string_view payload) {
    const auto text = link::FieldValue(payload, "tc=", "deg");
    if (!text) {
        return std::nullopt;
    }
    const auto value = link::ParseDecimal(*text);
    // The range is checked before the cast, since converting a double that does not fit an int is
    // undefined. The cast cuts towards zero: -7.6 becomes -7.
    if (!value || std::fabs(*value) > 1000) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

// The 128 values that follow the value of `field` in the payload.
std::optional<std::vector<uint32_t>> ValuesAfter(std::string_view payload, std::string_view field) {
    const auto fieldValue = link::FieldValue(payload, field);
    if (!fieldValue) {
        return std::nullopt;
    }
    // FieldValue returns a view into the payload, so the pointer difference is its offset there.
    // In "blk=1 3e8 3e9" scanning starts at the space after the 1.
    size_t at = static_cast<size_t>(fieldValue->data() - payload.data()) + fieldValue->size();
    std::vector<uint32_t> values;
    values.reserve(kValuesPerReply);
    while (values.size() < kValuesPerReply) {
        // Exactly one space goes before each value. A second one would give an empty token, which
        // StrictHex refuses.
        if (at >= payload.size() || payload[at] != ' ') {
            return std::nullopt;
        }
        ++at;
        const size_t end = std::min(payload.find(' ', at), payload.size());
        const std::string_view token = payload.substr(at, end - at);
        // The reply's closing word is no value.
        const auto value = end == payload.size() ? std::nullopt : StrictHex(token);
        // A reply cut off inside a number fails here too, as that number ends where the payload
        // ends. Otherwise 4e7 shortened to 4e would pass as a count.
        if (!value) {
            return std::nullopt;
        }
        values.push_back(*value);
        at = end;
    }
    return values;
}

void NoteLinkDown(link::InstrumentCommands& commands, const link::Reply& reply) {
    if (!reply && reply.Failure() == link::LinkFailure::kLinkDown) {
        commands.State().instrumentMode = state::kModeNone;
    }
}

}  // namespace

// The temperature is blanked so that an old one cannot pass for one just read. The buffer is
// enlarged because the record may hold a shorter stored spectrum, while ReadBlock writes up to
// channel 511.
FullReadout::FullReadout(const SpectrumRecord& record) : m_read(record) {
    m_read.temperature = kNoTemperature;
    if (m_read.channels.size() < kChannelBufferSize) {
        m_read.channels.resize(kChannelBufferSize, 0);
    }
}

// Once the result is kRead or kFailed it is final, and further calls return it without an
// exchange. Block 4 is reached with kMore only when the temperature is still missing, and that
// step goes to Finish.
FullReadout::Progress FullReadout::Step(link::InstrumentCommands& commands) {
    if (m_progress != Progress::kMore) {
        return m_progress;
    }
    m_progress = m_block < 4 ? ReadBlock(commands) : Finish(commands);
    return m_progress;
}

FullReadout::Progress FullReadout::ReadBlock(link::InstrumentCommands& commands) {
    // The instrument answers the blocks in turn and takes a new picture of
    // its spectrum at block 0. Each exchange that got no reply may have moved
    // it on by one block.
    if (++m_attempts > kFullReadoutAttempts) {
        // The tenth exchange still counts; the step after it fails without sending anything. Lost,
        // refused and error replies all use up attempts.
        return Progress::kFailed;
    }
    const link::Reply reply = commands.Send("fullinfo", link::kBlockTimeoutMs, "", false);
    if (!reply) {
        if (reply.Failure() == link::LinkFailure::kLinkDown) {
            NoteLinkDown(commands, reply);
            return Progress::kFailed;
        }
        // Four lost exchanges can take the instrument once round its four blocks. Awaiting block
        // 3, the next reply could be block 3 of a later picture, and its number alone would not
        // show that. Waiting for block 0 again rules this out.
        if (++m_failedInARow == 4) {
            m_block = 0;  // it may be at the awaited block of the next picture
        }
        return Progress::kMore;
    }
    m_failedInARow = 0;
    const std::string& payload = *reply;
    if (Holds(payload, "error")) {
        return Progress::kMore;
    }
    if (!Holds(payload, "spectr_acc")) {
        return Progress::kFailed;
    }
    // A block without a temperature is accepted, and a later block that has one overrides the
    // earlier value. The background channel below is required in every block.
    if (const auto degrees = Degrees(payload)) {
        m_read.temperature = *degrees;
    }
    const auto backgroundText = link::FieldValue(payload, "ch_bg=");
    const auto background = backgroundText ? StrictHex(*backgroundText) : std::nullopt;
    if (!background) {
        return Progress::kFailed;
    }
    m_read.backgroundChannel = static_cast<uint16_t>(*background);
    const auto blockText = link::FieldValue(payload, "blk=");
    const auto number = blockText ? link::ParseDecimalInteger(*blockText) : std::nullopt;
    if (!number) {
        return Progress::kFailed;
    }
    if (*number != m_block) {
        // The picture the blocks so far came from has moved on: start over
        // with the next one, at once when this is its block 0.
        m_block = 0;
        if (*number != 0) {
            return Progress::kMore;
        }
    }
    const auto values = ValuesAfter(payload, "blk=");
    if (!values) {
        return Progress::kFailed;
    }
    // Here the number equals m_block, which is 0 to 3, so the highest index is 3 * 128 + 127 =
    // 511. All values were parsed beforehand, so a bad one stores nothing of its block.
    for (int v = 0; v < kValuesPerReply; ++v) {
        m_read.channels[static_cast<size_t>(m_block * kValuesPerReply + v)] = (*values)[v];
    }
    // With the values 40 and 1 this gives 40 / 4 + 16384 = 16394 s. Both places are then set to 0,
    // because a time left there would look like counts in channels 0 and 1.
    if (m_block == 0) {
        // Values 0 and 1 are the accumulation time in quarter seconds, low half first.
        const uint64_t seconds = ((*values)[0] >> 2) + uint64_t{(*values)[1] % 65536} * 16384;
        m_read.accumulationTime = static_cast<int32_t>(std::min<uint64_t>(seconds, INT32_MAX));
        m_read.channels[0] = 0;
        m_read.channels[1] = 0;
    }
    ++m_block;
    // If the temperature is missing after the last block, the query for it waits for the next
    // step, so that this one stays at a single exchange.
    return m_block < 4 || m_read.temperature == kNoTemperature ? Progress::kMore : Finish(commands);
}

FullReadout::Progress FullReadout::Finish(link::InstrumentCommands& commands) {
    if (m_read.temperature == kNoTemperature) {
        const auto degrees = ReadTemperature(commands);
        if (!degrees) {
            return Progress::kFailed;
        }
        m_read.temperature = *degrees;
    }
    m_read.accumulationTime = std::max(m_read.accumulationTime, kShortestAccumulation);
    m_read.channelCount = kInstrumentChannels;
    return Progress::kRead;
}

bool ReadFullSpectrum(link::InstrumentCommands& commands, SpectrumRecord& record) {
    FullReadout readout(record);
    FullReadout::Progress progress = FullReadout::Progress::kMore;
    // The loop ends because each block step uses up an attempt and Finish never returns kMore.
    while (progress == FullReadout::Progress::kMore) {
        progress = readout.Step(commands);
    }
    if (progress != FullReadout::Progress::kRead) {
        return false;
    }
    record = readout.TakeRecord();
    return true;
}

QuickReadout ReadQuickSpectrum(link::InstrumentCommands& commands, SpectrumState& spectrum,
                               const link::InstrumentSettings& instrument, int scale, int centre) {
    SpectrumRecord& record = spectrum.record;
    // The instrument returns 512, 256 or 128 channels around the centre, or
    // the whole spectrum for scale 0: the window must stay inside.
    static constexpr int kWindowMargin[] = {0, 257, 129, 65};
    scale = std::clamp(scale, 0, 3);
    // Only the upper end is limited: scale 3 around channel 500 of 512 gives 512 - 65 = 447, sent
    // as 1BF. Scale 0 ignores the centre.
    int64_t limited =
        scale == 0 ? 0 : std::min<int64_t>(centre, record.channelCount - kWindowMargin[scale]);
    const auto chan = static_cast<uint16_t>(limited);
    const std::string command = link::FormatText("info scale=%d chan=%X", scale, chan);

    for (int attempt = 1;; ++attempt) {
        if (attempt > kQuickReadoutAttempts) {
            return QuickReadout::kFailed;
        }
        const link::Reply reply = commands.Send(command, link::kBlockTimeoutMs, "", false);
        if (!reply && reply.Failure() == link::LinkFailure::kLinkDown) {
            NoteLinkDown(commands, reply);
            return QuickReadout::kStopped;
        }
        // No reply, an error or a missing "tc=" is worth another attempt. Any other malformed
        // reply ends the readout at once.
        if (!reply || Holds(*reply, "error") || !Holds(*reply, "tc=")) {
            continue;
        }
        const std::string& payload = *reply;
        if (!Holds(payload, "spectr_acc")) {
            return QuickReadout::kStopped;
        }
        const auto degrees = Degrees(payload);
        if (!degrees) {
            return QuickReadout::kFailed;
        }
        const auto repeatText = link::FieldValue(payload, "scale=1/");
        const auto divisor = repeatText ? link::ParseDecimalInteger(*repeatText) : std::nullopt;
        int repeat = 0;
        // A value covers 8 / N channels for "scale=1/N", so 1/2 means 4. The reply decides this,
        // not the scale asked for; a missing or different divisor fails.
        switch (divisor.value_or(0)) {
            case 1:
                repeat = 8;
                break;
            case 2:
                repeat = 4;
                break;
            case 4:
                repeat = 2;
                break;
            case 8:
                repeat = 1;
                break;
            default:
                return QuickReadout::kFailed;
        }
        const auto timeText = link::FieldValue(payload, "t=");
        const auto time = timeText ? StrictHex(*timeText) : std::nullopt;
        const auto firstText = link::FieldValue(payload, "chan=");
        const auto first = firstText ? StrictHex(*firstText) : std::nullopt;
        const auto values = ValuesAfter(payload, "chan=");
        if (!time || !first || !values) {
            return QuickReadout::kFailed;
        }
        // The first write to the record, after every field has parsed. The time is in whole
        // seconds here, unlike in the full readout.
        record.temperature = *degrees;
        record.accumulationTime = static_cast<int32_t>(std::min<uint32_t>(*time, INT32_MAX));
        // A first channel far up would write past the buffer: what does not fit is dropped.
        size_t channel = static_cast<uint16_t>(*first);
        const int entries = kValuesPerReply * repeat;
        // With repeat 4, entries 0 to 3 take value 0 and entries 4 to 7 value 1. Channels outside
        // the window keep their former counts.
        for (int entry = 0; entry < entries && channel < record.channels.size();
             ++entry, ++channel) {
            record.channels[channel] = (*values)[static_cast<size_t>(entry / repeat)];
        }
        // Needs the temperature stored above, and has to come before the scaling, which uses its
        // k1 and k2.
        SelectCalibrationOfRecord(spectrum, instrument);
        if (instrument.record.scaleSpectrum != 0) {
            ScaleSpectrum(record.Counts(), spectrum.calibration.k1, spectrum.calibration.k2);
        }
        return QuickReadout::kRead;
    }
}

std::optional<int> ReadTemperature(link::InstrumentCommands& commands) {
    link::LinkFailure failure = link::LinkFailure::kNoReply;
    const auto degrees = commands.ReadTemperature(failure);
    if (!degrees && failure == link::LinkFailure::kLinkDown) {
        commands.State().instrumentMode = state::kModeNone;
    }
    return degrees;
}

void SelectCalibrationOfRecord(SpectrumState& spectrum,
                               const link::InstrumentSettings& instrument) {
    SpectrumRecord& record = spectrum.record;
    spectrum.calibration = SelectCalibration(instrument.table, record.temperature);
    // The widths start from the settings each time, not from the record's former widths, so
    // selecting a calibration repeatedly does not add the correction up.
    record.fwhm1 = PeakWidthAt(instrument.record.fwhm1, spectrum.calibration);
    record.fwhm2 = PeakWidthAt(instrument.record.fwhm2, spectrum.calibration);
}

// Scales the counts in place, so it belongs once after each readout. The background channel is
// rescaled with them and only then stored, so the table holds it on the same scale as the
// spectrum.
void PostProcessFullSpectrum(SpectrumState& spectrum, link::InstrumentSettings& instrument) {
    SpectrumRecord& record = spectrum.record;
    SelectCalibrationOfRecord(spectrum, instrument);
    if (instrument.record.scaleSpectrum != 0) {
        ScaleSpectrum(record.Counts(), spectrum.calibration.k1, spectrum.calibration.k2,
                      &record.backgroundChannel);
    }
    instrument.record.backgroundChannel[TemperatureBand(record.temperature)] =
        record.backgroundChannel;
}

}  // namespace qarn::spectrum
