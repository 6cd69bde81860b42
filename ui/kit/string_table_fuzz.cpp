// Fuzzer of the text table reader: every input is a table file, read for each
// language. Beyond not crashing: a table that is refused says why; a table that
// is read holds only identifiers of its language.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>

#include "tests/fuzz/fuzz_check.h"
#include "ui/kit/strings.h"

namespace qarn::kit {
namespace {

void ReadStringTable(const uint8_t* data, size_t size) {
    const QByteArray file(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (int base : {0, 1000, 2000}) {
        QString error;
        const std::optional<std::map<int, QString>> texts = ParseStringTable(file, base, &error);
        test::FuzzCheck(ParseStringTable(file, base, nullptr).has_value() == texts.has_value());
        if (!texts) {
            test::FuzzCheck(!error.isEmpty());
            continue;
        }
        for (const auto& [id, text] : *texts) {
            test::FuzzCheck(id >= base + 40000 && id <= base + 40999);
        }
    }
}

}  // namespace
}  // namespace qarn::kit

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qarn::kit::ReadStringTable(data, size);
    return 0;
}
