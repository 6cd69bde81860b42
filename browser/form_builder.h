#pragma once

#include <vector>

#include "browser/form_state.h"
#include "browser/node_store.h"
#include "browser/reply_reader.h"

namespace qarn::browser {

// Turns the elements of a reply into the nodes of the form, in element order,
// and makes them the store's form list (the store is expected empty). Every
// element must carry the members its type needs ("type" always; "name" and
// "title" for all but hidden fields; a value for hidden fields, check boxes and
// edit boxes; the method of a button; "required_info" of an edit box and
// "filter" of one that asks for "identify"; title and value of each combo-box
// item): one missing member, or a store failure, fails the whole form. Adds the
// menu flags the inputs ask for and takes the report and help methods from the
// first buttons that name them.
bool BuildForm(NodeStore& store, const std::vector<FormElement>& elements, FormState& state);

// The input kind of an edit box whose "required_info" is `requiredInfo`, and
// the menu flags it adds: every word found adds its flags; the last one found
// in the order text, image, file, measure, spectrum, identify decides the kind.
struct EditInput {
    uint8_t inputKind = kInputNone;
    uint16_t menuFlags = 0;
};
EditInput EditInputOf(std::string_view requiredInfo);

}  // namespace qarn::browser
