/*
 * Checks that host texts are read in one strict form for each kind (IPv4, IPv6, name) and that
 * everything else is refused. The first test takes a table through parseHost, compares kind and
 * normalised text, and parses the result again to show that it stays the same. The second checks
 * the helpers: number-like texts must not pass as host names, and addresses must be written out
 * properly, with a port too.
 */
#include "outside/HostAddress.h"

#include <gtest/gtest.h>

using namespace rq6outside;

TEST(HostAddress, OneStrictFormPerKind) {
    struct Case {
        // A std::string and not a C string, so that a row can hold a zero byte: the length 6 given
        // for "host\0x" keeps the part after it.
        std::string text;
        std::optional<HostKind> kind; // none: refused
        const char *normalised;
    };
    // In refused rows the normalised text is left empty and is not compared, as the loop moves on
    // before that.
    const Case cases[] = {
        {"10.0.0.1", HostKind::Ipv4, "10.0.0.1"},
        {"0.0.0.0", HostKind::Ipv4, "0.0.0.0"},
        {"255.255.255.255", HostKind::Ipv4, "255.255.255.255"},
        {"10.0.0.01", std::nullopt, ""},
        {"010.0.0.1", std::nullopt, ""},
        {"0x0A.0.0.1", std::nullopt, ""},
        {"19.20", std::nullopt, ""},
        {"167772161", std::nullopt, ""},
        {"10.0.0.256", std::nullopt, ""},
        {"10.0.0.1.", std::nullopt, ""},
        {"10..0.1", std::nullopt, ""},
        {"+10.0.0.1", std::nullopt, ""},
        {" 10.0.0.1", std::nullopt, ""},
        {"1.2.3.4.5", std::nullopt, ""},
        {"FE80::1", HostKind::Ipv6, "fe80::1"},
        {"fe80:0:0:0:0:0:0:1%eth0", HostKind::Ipv6, "fe80::1%eth0"},
        {"fe80::1%enp3s0.100", HostKind::Ipv6, "fe80::1%enp3s0.100"},
        {"fe80::1%1", HostKind::Ipv6, "fe80::1%1"},
        {"::ffff:10.0.0.1", HostKind::Ipv6, "::ffff:10.0.0.1"},
        {"fe80::1%", std::nullopt, ""},
        {"fe80::1%eth 0", std::nullopt, ""},
        {"fe80::1%eth0\n", std::nullopt, ""},
        {"fe80::1%a/b", std::nullopt, ""},
        {"fe80::1%%2", std::nullopt, ""},
        {"[fe80::1]", std::nullopt, ""},
        {"fe80::1:50052:x", std::nullopt, ""},
        {"::ffff:010.0.0.1", std::nullopt, ""},
        {"center-01.local", HostKind::Name, "center-01.local"},
        {"Center_A", HostKind::Name, "center_a"},
        {"center.", HostKind::Name, "center."},
        {"-center", std::nullopt, ""},
        {"a..b", std::nullopt, ""},
        {"a b", std::nullopt, ""},
        {"host\n22 SHA256:x", std::nullopt, ""},
        {std::string("host\0x", 6), std::nullopt, ""},
        {"", std::nullopt, ""},
        {std::string(64, 'a'), std::nullopt, ""},
        {"0x0A", std::nullopt, ""},
        {"deadbeef", HostKind::Name, "deadbeef"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto host = parseHost(c.text);
        // Must be an ASSERT: the lines below read both optionals, and this makes sure that they
        // are either both set or both empty.
        ASSERT_EQ(host.has_value(), c.kind.has_value());
        if (!host) continue;
        EXPECT_EQ(host->kind, *c.kind);
        EXPECT_EQ(host->text, c.normalised);
        // Normalising must settle in one step: "FE80::1" becomes "fe80::1", which must then read
        // back as itself.
        const auto again = parseHost(host->text);
        ASSERT_TRUE(again) << "a normalised host reads back";
        EXPECT_EQ(again->text, host->text);
    }
}

TEST(HostAddress, OldAddressFormsAreNotNames) {
    // These look like numbers to older address readers, so each must be recognised as such and
    // kept from passing as a name.
    for (const char *text : {"19.20", "0x0A.0.0.1", "010.0.0.1", "1", "0x", "1.2.3.4.", "0XFF.1"}) {
        EXPECT_TRUE(looksLikeIpv4(text)) << text;
        EXPECT_FALSE(isHostName(text)) << text;
    }
    // One part that is no number, such as the x in "x.10", is enough to stop a text from counting
    // as an address.
    for (const char *text : {"center-01", "1a.2", "x.10"}) EXPECT_FALSE(looksLikeIpv4(text)) << text;
    // The highest byte comes first: 0x0A, 0x00, 0x00, 0x01 gives 10, 0, 0, 1.
    EXPECT_EQ(formatIpv4(0x0A000001u), "10.0.0.1");
    // An IPv6 address has colons of its own, so it needs brackets to set the port apart; IPv4 does
    // not.
    EXPECT_EQ(joinHostPort("fe80::1%eth0", 50052), "[fe80::1%eth0]:50052");
    EXPECT_EQ(joinHostPort("10.0.0.1", 50051), "10.0.0.1:50051");
}
