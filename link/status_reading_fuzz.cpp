// Fuzzer of the status readings: every line of the input is the payload of one
// reply to "info" (lower-cased and ending in " crc", as the exchange hands it
// on), classified as a mode with and without progress, read as neutron
// registration, and read for every request of the status by every instrument
// kind. Beyond not crashing: a reading that succeeds has the parts asked for,
// with finite, non-negative rates, errors in percent and progress within 0 to
// 100 percent.

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/reply_lines_exchanger.h"
#include "link/status_reading.h"
#include "state/program_state.h"
#include "tests/fuzz/fuzz_check.h"

namespace qarn::link {
namespace {

bool IsRate(double value) {
    return std::isfinite(value) && value >= 0;
}

void ReadMode(std::string_view payload) {
    for (bool wantProgress : {false, true}) {
        const ModeReading reading = ClassifyMode(payload, wantProgress);
        if (reading.progress) {
            test::FuzzCheck(wantProgress && reading.result == ModeResult::kDriven);
            test::FuzzCheck(*reading.progress >= 0 && *reading.progress <= 100);
        }
    }
}

void ReadStatus(std::string_view payload) {
    for (int parts = 1; parts < 16; ++parts) {
        const StatusRequest request{.gamma = (parts & 1) != 0,
                                    .neutron = (parts & 2) != 0,
                                    .dose = (parts & 4) != 0,
                                    .requireSearch = (parts & 8) == 0};
        for (int kind : {state::kKindGamma, state::kKindGammaNeutron, state::kKindGm}) {
            state::Settings settings;
            const StatusReading reading = ParseStatus(payload, request, kind, settings);
            if (reading.result != StatusResult::kRead) {
                test::FuzzCheck(!reading.gamma && !reading.neutron && !reading.dose);
                continue;
            }
            test::FuzzCheck(reading.gamma.has_value() == request.gamma);
            test::FuzzCheck(reading.neutron.has_value() == request.neutron);
            test::FuzzCheck(reading.dose.has_value() == request.dose);
            if (reading.gamma) {
                test::FuzzCheck(IsRate(reading.gamma->countRate) &&
                                reading.gamma->errorPercent >= 0);
                test::FuzzCheck(reading.backgroundEstimate.value_or(0) >= 0);
            }
            if (reading.neutron) {
                test::FuzzCheck(IsRate(reading.neutron->countRate));
                test::FuzzCheck(reading.neutron->errorPercent >= 0 &&
                                reading.neutron->errorPercent <= 99);
            }
            if (reading.dose) {
                test::FuzzCheck(std::isfinite(reading.dose->doseRate) &&
                                reading.dose->errorPercent >= 0);
                test::FuzzCheck(reading.dose->dose.has_value() == (kind == state::kKindGm));
                test::FuzzCheck(!reading.dose->dose || std::isfinite(*reading.dose->dose));
            }
        }
    }
}

void ReadStatusReplies(const uint8_t* data, size_t size) {
    const ReplyLinesExchanger replies(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const std::string& payload : replies.Replies()) {
        ReadMode(payload);
        if (ParseRegistration(payload).result == StatusResult::kRead) {
            test::FuzzCheck(payload.find("regist_neu") != std::string::npos);
        }
        ReadStatus(payload);
    }
}

}  // namespace
}  // namespace qarn::link

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qarn::link::ReadStatusReplies(data, size);
    return 0;
}
