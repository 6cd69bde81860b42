#include "measure/instrument_list.h"

#include <gtest/gtest.h>

namespace qarn::measure {

namespace {

TEST(InstrumentList, NamesInOrderWithoutEmptyLines) {
    EXPECT_EQ(InstrumentNames(u"KV#1\r\n\r\nKV#2\r\nKV#3"),
              (std::vector<std::u16string>{u"KV#1", u"KV#2", u"KV#3"}));
    EXPECT_TRUE(InstrumentNames(u"").empty());
}

TEST(InstrumentList, RemovingLeavesAnEmptyLine) {
    struct Case {
        const char16_t* list;
        const char16_t* name;
        bool removed;
        const char16_t* after;
    };
    const Case cases[] = {
        {u"KV#1\r\nKV#2\r\n", u"KV#2", true, u"KV#1\r\n\r\n"},
        {u"KV#1\r\nKV#2\r\n", u"KV#1", true, u"\r\nKV#2\r\n"},
        // Not followed by CR LF: nothing changes.
        {u"KV#1\r\nKV#2", u"KV#2", false, u"KV#1\r\nKV#2"},
        // A name is a whole line, not the start of a longer one.
        {u"KV#12\r\nKV#1\r\n", u"KV#1", true, u"KV#12\r\n\r\n"},
        {u"KV#12\r\n", u"KV#1", false, u"KV#12\r\n"},
        {u"K\r\n", u"K", false, u"K\r\n"},
        {u"KV#1\r\n", u"", false, u"KV#1\r\n"},
    };
    for (const Case& c : cases) {
        std::u16string list = c.list;
        EXPECT_EQ(RemoveInstrument(list, c.name), c.removed);
        EXPECT_EQ(list, c.after);
    }
}

}  // namespace

}  // namespace qarn::measure
