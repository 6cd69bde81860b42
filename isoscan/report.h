// The report text: every line the library writes goes into the caller's UTF-16 buffer through
// these appends. An append that would not fit is dropped whole, so the text always ends with the
// last piece that fitted, and it is always zero-terminated.
#pragma once

#include <cstdint>
#include <string_view>

namespace isoscan {

struct ReportBuffer {
    char16_t* text = nullptr;
    int32_t capacity = 0;  // characters, the terminating zero included
    int32_t length = 0;
};

// Takes the caller's buffer for the current call and empties it.
void BeginReport(char16_t* text, int32_t capacity);
// Forgets the caller's buffer; nothing is written after the call returns.
void EndReport();

void AppendText(std::u16string_view text);
// An 8-bit (Windows-1252) text; texts over 200 bytes are not appended.
void AppendAnsi(std::string_view text);
// Report text `number` in the language in force (number + language offset).
void AppendNumbered(int32_t number);
// Removes `suffix` from the end of the report as often as the report ends with it.
void StripSuffix(std::u16string_view suffix);

// The text of a report number with its language offset already added; empty when there is none.
std::u16string_view ReportText(int32_t number);

}  // namespace isoscan
