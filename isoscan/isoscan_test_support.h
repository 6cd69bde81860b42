// Fixture of the in-process tests: a fresh library state whose program folder is an empty
// temporary folder, and helpers to put files there.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace isoscan {

class IsoscanTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes `content` byte for byte.
    std::u16string WriteFile(std::string_view name, std::string_view content);
    std::u16string PathOf(std::string_view name) const;
    // The report text written into the fixture's buffer by the last run.
    std::u16string ReportText() const { return std::u16string(report_); }
    char16_t* ReportBufferPointer() { return report_; }

    std::filesystem::path folder_;
    char16_t report_[8192] = {};
};

std::string Utf8(std::u16string_view text);

// Number of times `needle` occurs in `text`.
std::size_t Occurrences(std::u16string_view text, std::u16string_view needle);

}  // namespace isoscan
