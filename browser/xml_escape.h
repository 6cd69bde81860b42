#pragma once

#include <string>
#include <string_view>

namespace qarn::browser {

// Text written between the tags of a request: "&", "<" and ">" become
// character entities, every other byte goes out as it is.
std::string EscapeXmlText(std::string_view text);

}  // namespace qarn::browser
