/*
 * Keeps the error box's caption and code label in English and Russian, and picks one by id and
 * language offset.
 */
#include "gpstransfer/gps_texts.h"

#include "browser/string_table.h"

namespace qarn::gpstransfer {

namespace {

constexpr qarn::browser::TableText kTexts[] = {
    {kTextError, u"Error!", u"Ошибка!"},
    {kTextErrorCode, u"Error code", u"Код ошибки"},
};

}  // namespace

std::u16string GpsText(int id, int languageOffset) {
    return qarn::browser::LookUpTableText(kTexts, id, languageOffset);
}

}  // namespace qarn::gpstransfer
