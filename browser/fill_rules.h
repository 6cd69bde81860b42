#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The rules by which data from outside the form finds its way into it: the
// identification result's categories, the content type of an attachment.

namespace qarn::browser {

// The parts of an identification result made with
// "medical %s###nuclear %s###industrial %s###normal %s###not_category %s###":
// each the text after its word up to the next "###"; a part of 0 or 1
// characters counts as empty.
struct CategoryParts {
    std::u16string medical;
    std::u16string nuclear;
    std::u16string industrial;
    std::u16string normal;
    std::u16string notCategory;
};
CategoryParts ParseCategories(std::u16string_view result);

// Where an identification result goes: the identify fields are given by their
// filters, in form order. A field whose filter holds "any_category" gets every
// non-empty part, joined with ", " in the order medical, industrial, normal,
// not_category, nuclear; without one, the first field whose filter holds
// "nuclear" gets the nuclear part, failing that "medical", "industrial",
// "normal", "not_category" theirs, each only when its part is not empty.
struct IdentifyFill {
    size_t field = 0;
    std::u16string text;
};
std::optional<IdentifyFill> ChooseIdentifyFill(const std::vector<std::string>& filters,
                                               const CategoryParts& parts);

// The content type of an attachment of input kind image (2), file (3) or
// spectrum (5): "image/EXT", "application/ocet-stream" or "spectrum/EXT", EXT
// being what follows the first dot of the file's name.
std::string AttachmentContentType(uint8_t inputKind, const std::string& path);

}  // namespace qarn::browser
