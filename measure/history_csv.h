#pragma once

// "Save as CSV" of the history list: the rows shown, as time, event and value
// with its unit, in a file of the documents folder named after the
// instrument and the day it was saved.

#include <QDate>
#include <QString>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "measure/history_rows.h"

namespace qarn::measure {

// The file's text: a header line, then one line per row in the order given;
// the time as "yyyy-MM-dd HH:mm:ss" on the instrument's clock. Fields are
// quoted where they need it (RFC 4180), lines end in CR LF, UTF-8.
std::string HistoryCsvText(const std::vector<HistoryRow>& rows);

// "<instrument>_<yyyy-MM-dd>.csv"; characters of the name that do not belong
// in a file name become "_".
std::string HistoryCsvFileName(std::u16string_view instrumentName, QDate day);

struct SavedHistory {
    std::filesystem::path path;  // where the file went
    std::string error;           // empty when it was written
};

// Writes the rows into `folder` (made when missing) under the file name of
// the instrument and the day, followed by "_2", "_3", ... when a file of the
// day is there already, so that no earlier list is replaced. The file is
// written whole or not at all.
SavedHistory SaveHistoryCsv(const std::filesystem::path& folder, std::u16string_view instrumentName,
                            QDate day, const std::vector<HistoryRow>& rows);

}  // namespace qarn::measure
