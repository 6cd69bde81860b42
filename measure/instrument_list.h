#pragma once

// The instrument list ("Device list"): instrument names, each followed by
// CR LF. Only the instruments in it are connected automatically.

#include <string>
#include <string_view>
#include <vector>

namespace qarn::measure {

// The names of the list, in order, without its empty lines.
std::vector<std::u16string> InstrumentNames(std::u16string_view list);

// Takes the name out of the list: the characters of the first line that is
// exactly the name, up to its CR LF, so that an empty line stays. False,
// with the list unchanged, for a name shorter than 2 characters or one that
// is no whole line followed by CR LF.
bool RemoveInstrument(std::u16string& list, std::u16string_view name);

}  // namespace qarn::measure
