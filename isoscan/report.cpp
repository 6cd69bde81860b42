/*
 * Keeps one current report in Module().report and lets it grow by bounded appends. BeginReport
 * comes first and EndReport last; once the text pointer is null again, appends and strips do
 * nothing. The 8-bit and the numbered appends both hand their text to AppendText, the one place
 * that checks the space.
 */
#include "isoscan/report.h"

#include "isoscan/state.h"
#include "isoscan/text.h"

namespace isoscan {
namespace {

constexpr std::size_t kLongestAnsiAppend = 200;

ReportBuffer& Buffer() {
    return Module().report;
}

}  // namespace

void BeginReport(char16_t* text, int32_t capacity) {
    ReportBuffer& buffer = Buffer();
    buffer.text = capacity > 0 ? text : nullptr;
    buffer.capacity = buffer.text != nullptr ? capacity : 0;
    buffer.length = 0;
    if (buffer.text != nullptr) {
        buffer.text[0] = u'\0';
    }
}

void EndReport() {
    Buffer() = ReportBuffer{};
}

void AppendText(std::u16string_view text) {
    ReportBuffer& buffer = Buffer();
    // Summed in 64 bits so that it cannot overflow. Equality is refused too, because the zero
    // needs a place: with capacity 8 and length 3, four characters fit and five do not.
    if (buffer.text == nullptr ||
        static_cast<int64_t>(buffer.length) + static_cast<int64_t>(text.size()) >=
            buffer.capacity) {
        return;
    }
    text.copy(buffer.text + buffer.length, text.size());
    buffer.length += static_cast<int32_t>(text.size());
    buffer.text[buffer.length] = u'\0';
}

void AppendAnsi(std::string_view text) {
    if (text.size() > kLongestAnsiAppend) {
        return;
    }
    AppendText(FromAnsi(text));
}

void AppendNumbered(int32_t number) {
    AppendText(ReportText(number + Module().languageOffset));
}

void StripSuffix(std::u16string_view suffix) {
    ReportBuffer& buffer = Buffer();
    // Every text ends with an empty suffix, so one would keep the loop below running forever.
    if (buffer.text == nullptr || suffix.empty()) {
        return;
    }
    while (std::u16string_view(buffer.text, buffer.length).ends_with(suffix)) {
        buffer.length -= static_cast<int32_t>(suffix.size());
        buffer.text[buffer.length] = u'\0';
    }
}

}  // namespace isoscan
