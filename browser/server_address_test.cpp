/*
 * Runs the splitter over a table of addresses and compares host, port and object path for each
 * row, so a new form of address needs only a new row.
 */
#include "browser/server_address.h"

#include <gtest/gtest.h>

namespace qarn::browser {

namespace {

struct AddressCase {
    std::u16string address;
    std::u16string host;
    uint16_t port;
    std::u16string objectPath;
};

class ServerAddressSplit : public testing::TestWithParam<AddressCase> {};

TEST_P(ServerAddressSplit, GivesHostPortAndObjectPath) {
    const ServerAddress split = SplitServerAddress(GetParam().address);
    EXPECT_EQ(split.host, GetParam().host);
    EXPECT_EQ(split.port, GetParam().port);
    EXPECT_EQ(split.objectPath, GetParam().objectPath);
}

// A port that is empty, above 65535 or mixed with a letter comes out as 0, while a missing colon
// leaves 80. The path is still read after a bad port, and an empty address gives an empty host
// with both defaults.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ServerAddressSplit,
    testing::Values(AddressCase{u"ornet.example.org", u"ornet.example.org", 80, u"/"},
                    AddressCase{u"host:8080/rpc", u"host", 8080, u"/rpc"},
                    AddressCase{u"host:8080", u"host", 8080, u"/"},
                    AddressCase{u"host/xmlrpc/gps", u"host", 80, u"/xmlrpc/gps"},
                    AddressCase{u"host:/rpc", u"host", 0, u"/rpc"},
                    AddressCase{u"host:99999/rpc", u"host", 0, u"/rpc"},
                    AddressCase{u"host:8a/rpc", u"host", 0, u"/rpc"},
                    // a scheme's colon reads as the port's
                    AddressCase{u"http://host/rpc", u"http", 0, u"//host/rpc"},
                    AddressCase{u"", u"", 80, u"/"}));

}  // namespace

}  // namespace qarn::browser
