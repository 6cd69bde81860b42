/*
 * Escapes text in one pass over the input, so the ampersands it writes are never escaped again;
 * text that already holds "&lt;" comes out as "&amp;lt;".
 */
#include "browser/xml_escape.h"

namespace qarn::browser {

std::string EscapeXmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

}  // namespace qarn::browser
