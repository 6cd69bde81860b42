/*
 * Decides what goes where when a form is filled from an identification result, and names the
 * content type of an attachment. ParseCategories cuts the result text into one part per category,
 * and ChooseIdentifyFill matches those parts against the fields' filter strings to pick a single
 * field and its text. The functions keep no state and report an absent category as an empty
 * string.
 */
#include "browser/fill_rules.h"

#include <filesystem>

#include "browser/node_store.h"

namespace qarn::browser {

namespace {

// Takes the text after the first occurrence of `word` up to the next "###" or the end: "medical
// Tc-99m###nuclear U-235" gives "Tc-99m" for "medical ". A part of one character or less, such as
// a lone space, counts as empty.
std::u16string PartAfter(std::u16string_view result, std::u16string_view word) {
    const size_t start = result.find(word);
    if (start == std::u16string_view::npos) {
        return {};
    }
    const size_t from = start + word.size();
    const size_t end = result.find(u"###", from);
    std::u16string part(result.substr(from, end == std::u16string_view::npos ? end : end - from));
    return part.size() <= 1 ? std::u16string() : part;
}

}  // namespace

CategoryParts ParseCategories(std::u16string_view result) {
    CategoryParts parts;
    parts.medical = PartAfter(result, u"medical ");
    parts.nuclear = PartAfter(result, u"nuclear ");
    parts.industrial = PartAfter(result, u"industrial ");
    parts.normal = PartAfter(result, u"normal ");
    parts.notCategory = PartAfter(result, u"not_category ");
    return parts;
}

std::optional<IdentifyFill> ChooseIdentifyFill(const std::vector<std::string>& filters,
                                               const CategoryParts& parts) {
    const auto first = [&](std::string_view word) -> std::optional<size_t> {
        for (size_t i = 0; i < filters.size(); ++i) {
            if (filters[i].find(word) != std::string::npos) {
                return i;
            }
        }
        return std::nullopt;
    };
    // An "any_category" field wins over the others and is chosen even when all parts are empty,
    // with an empty text. Medical "Tc-99m" and nuclear "U-235" join as "Tc-99m, U-235".
    if (const auto any = first("any_category")) {
        std::u16string joined;
        for (const std::u16string* part : {&parts.medical, &parts.industrial, &parts.normal,
                                           &parts.notCategory, &parts.nuclear}) {
            if (!part->empty()) {
                joined += (joined.empty() ? u"" : u", ") + *part;
            }
        }
        return IdentifyFill{*any, joined};
    }
    // The order is the priority, and it differs from the joining order above. A category with text
    // but no matching field gives way to the next one.
    const std::pair<std::string_view, const std::u16string*> kOrder[] = {
        {"nuclear", &parts.nuclear},          {"medical", &parts.medical},
        {"industrial", &parts.industrial},    {"normal", &parts.normal},
        {"not_category", &parts.notCategory},
    };
    for (const auto& [word, part] : kOrder) {
        if (part->empty()) {
            continue;
        }
        if (const auto field = first(word)) {
            return IdentifyFill{*field, *part};
        }
    }
    return std::nullopt;
}

std::string AttachmentContentType(uint8_t inputKind, const std::string& path) {
    if (inputKind == kInputFile) {
        return "application/ocet-stream";
    }
    // The file's own name: a dot in a folder name (~/.local) says nothing of the type.
    const std::string name = std::filesystem::path(path).filename().string();
    const size_t dot = name.find('.');
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    // Kinds other than file and image count as spectrum; an image "IMAG0001.jpg" gives
    // "image/jpg".
    return (inputKind == kInputImage ? "image/" : "spectrum/") + extension;
}

}  // namespace qarn::browser
