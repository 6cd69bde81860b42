/*
 * Stands in for the shell in tests by recording icon calls in one global list, and reads the
 * transfer log back as bare messages; taking either one empties it.
 */
#include "transfer/test_shell.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "platform/shell/shell_api.h"
#include "transfer/transfer_log.h"

namespace qarn::transfer {
namespace {
std::vector<std::string> shellCalls;
}
}  // namespace qarn::transfer

extern "C" __attribute__((visibility("default"))) void QarnShellSetStatusIcon(int32_t owner,
                                                                              int32_t image) {
    qarn::transfer::shellCalls.push_back("set " + std::to_string(owner) + " " +
                                         std::to_string(image));
}

extern "C" __attribute__((visibility("default"))) void QarnShellRemoveStatusIcon(int32_t owner) {
    qarn::transfer::shellCalls.push_back("remove " + std::to_string(owner));
}

namespace qarn::transfer {

std::vector<std::string> TakeShellCalls() {
    // Leaves an empty list behind, so the next call returns just what came after this one.
    return std::exchange(shellCalls, {});
}

std::vector<std::string> TakeLogMessages() {
    const std::filesystem::path path = TransferLogPath();
    std::vector<std::string> messages;
    std::ifstream in(path);
    static const std::regex kLine(R"(^(\d\d)\.(\d\d)\.(\d{4})\t(\d\d):(\d\d):(\d\d)\t(.*)$)");
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        // A line in the wrong form fails the test and is left out of the result, while the
        // remaining lines are still read.
        EXPECT_TRUE(std::regex_match(line, match, kLine)) << line;
        if (!match.empty()) {
            messages.push_back(match[7]);
        }
    }
    in.close();
    std::error_code error;
    // The error argument keeps a log that does not exist from throwing.
    std::filesystem::remove(path, error);
    return messages;
}

}  // namespace qarn::transfer
