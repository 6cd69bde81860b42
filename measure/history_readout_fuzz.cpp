// Fuzzer of the history readout: every line of the input is the payload of one
// reply to "read_history" (lower-cased and ending in " crc", as the exchange
// hands it on), parsed as a block and read as the whole history of each
// instrument kind; the input's bytes are also decoded as records of both
// layouts. The entries are made into the list's rows, sorted as shown, given
// their date and time texts and written as the CSV file. Beyond not crashing:
// a failed readout has no entries, a readout holds no more records than the
// buffer, and a parsed block's words are the hexadecimal words of its reply.

#include <QLocale>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "link/commands.h"
#include "link/reply_lines_exchanger.h"
#include "measure/history_csv.h"
#include "measure/history_readout.h"
#include "measure/history_rows.h"
#include "state/program_state.h"
#include "tests/fuzz/fuzz_check.h"

namespace qarn::measure {
namespace {

void ShowEntries(const std::vector<HistoryEntry>& entries, int kind) {
    for (HistoryFilter filter : {HistoryFilter::kAll, HistoryFilter::kAlarms}) {
        for (bool roentgen : {false, true}) {
            std::vector<HistoryRow> rows = HistoryRows(
                entries, filter, {.instrumentKind = kind, .roentgen = roentgen, .languageBase = 0});
            test::FuzzCheck(rows.size() <= 2 * entries.size());
            SortAsShown(rows);
            if (filter != HistoryFilter::kAll || roentgen) {
                continue;
            }
            // The texts of a row do not depend on the filter and the unit.
            for (const HistoryRow& row : rows) {
                HistoryDateText(row.time, QLocale::c());
                HistoryTimeText(row.time, QLocale::c());
                HistoryClockText(row.time, QLocale::c());
            }
            HistoryCsvText(rows);
        }
    }
}

void ReadHistoryReplies(const uint8_t* data, size_t size) {
    link::ReplyLinesExchanger exchanger(
        std::string_view(reinterpret_cast<const char*>(data), size));
    for (const std::string& payload : exchanger.Replies()) {
        const auto parsed = ParseHistoryBlock(payload);
        if (const auto* block = std::get_if<HistoryBlock>(&parsed)) {
            test::FuzzCheck(block->words.size() * 5 <= payload.size());
        }
    }
    state::ProgramState programState;
    link::InstrumentCommands commands(exchanger, programState, [](int) {});
    for (int kind : {state::kKindGammaNeutron, state::kKindGm}) {
        exchanger.StartAt(0);
        const HistoryReadout readout = ReadHistory(commands, kind);
        const RecordLayout layout = RecordLayoutOf(kind);
        test::FuzzCheck(!readout.failure || readout.entries.empty());
        test::FuzzCheck(readout.entries.size() <= HistoryBuffer::kCapacity / RecordSize(layout));
        ShowEntries(readout.entries, kind);

        const std::span<const uint8_t> bytes(data, size);
        const std::vector<HistoryEntry> decoded =
            DecodeRecords(bytes, layout, size / RecordSize(layout));
        test::FuzzCheck(decoded.size() == size / RecordSize(layout));
        ShowEntries(decoded, kind);
    }
}

}  // namespace
}  // namespace qarn::measure

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qarn::measure::ReadHistoryReplies(data, size);
    return 0;
}
