/*
 * Checks DateTime against exact numbers: ticks since the start of year 1, the 64-bit binary form
 * that also carries the kind, and the two ISO text forms. Local times depend on the process's time
 * zone, so those tests set TZ through a scope object that puts the old value back. Parsing is
 * checked from both sides, with texts that must round-trip and near misses that must be refused.
 */
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "services/date_value.hpp"

namespace {
// Runs the body with the process's time zone set to `tz`, then restores it.
class ZoneScope {
public:
    explicit ZoneScope(const char* tz) {
        // The value is copied because setenv may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", tz, 1);
        // The C library rereads TZ here; without this call, conversions could go on using the
        // previous zone.
        tzset();
    }
    ~ZoneScope() {
        if (saved_.empty()) unsetenv("TZ");
        else setenv("TZ", saved_.c_str(), 1);
        tzset();
    }

private:
    std::string saved_;
};
} // namespace

TEST(DateValue, KnownUniversalValue) {
    const DateTime d = DateTime::FromParts(2001, 2, 3, 4, 5, 6, 0, DateTimeKind::Utc);
    EXPECT_EQ(d.ticks, 631167699060000000);
    // The universal kind sets bit 62 on top of the ticks: 4611686018427387904 + 631167699060000000
    // = 5242853717487387904.
    EXPECT_EQ(d.ToBinaryText(), "5242853717487387904");
    EXPECT_EQ(DateTime::FromBinaryText("5242853717487387904"), d);
    EXPECT_EQ(DateTime::FromParts(1, 1, 1, 0, 0, 0).ticks, 0);
    // This is the start of 1971, 365 days after the Unix epoch. The text equals the bare ticks, so
    // no kind bits are set.
    EXPECT_EQ(DateTime::MissingInstant().ToBinaryText(), "621671328000000000");
    EXPECT_EQ(DateTime::FromBinaryText("621671328000000000"), DateTime::MissingInstant());
}

TEST(DateValue, LocalKindIsStoredAsUniversalTimeWithTheSignBit) {
    ZoneScope zone("EST5EDT,M3.2.0,M11.1.0"); // -5 h in winter, -4 h in summer
    struct Case {
        int month;
        int hourOffset;
    };
    // 09:30 local is 14:30 universal in January and 13:30 in July.
    for (Case c : {Case{1, 5}, Case{7, 4}}) {
        const DateTime local = DateTime::FromParts(2024, c.month, 10, 9, 30, 0, 0, DateTimeKind::Local);
        const int64_t binary = local.ToBinary();
        EXPECT_LT(binary, 0);
        // The mask clears the two top bits, which hold the kind, and leaves the universal ticks.
        const int64_t utcTicks = binary & int64_t(0x3FFFFFFFFFFFFFFF);
        EXPECT_EQ(utcTicks, DateTime::FromParts(2024, c.month, 10, 9 + c.hourOffset, 30, 0).ticks);
        EXPECT_EQ(DateTime::FromBinary(binary), local) << "read back in the device's local time";
        EXPECT_EQ(local.ToUniversalTime().ToLocalTime(), local);
    }
    // Written in one zone, read in another: the same instant, shown in the reader's local time.
    const int64_t written = DateTime::FromParts(2024, 1, 10, 9, 30, 0, 0, DateTimeKind::Local).ToBinary();
    // POSIX zone signs count westwards, so JST-9 is nine hours ahead: 09:30 at -5 h is 14:30
    // universal and 23:30 here. The two scopes end in reverse order, so the original zone comes
    // back last.
    ZoneScope tokyo("JST-9");
    EXPECT_EQ(DateTime::FromBinary(written), DateTime::FromParts(2024, 1, 10, 23, 30, 0, 0, DateTimeKind::Local));
}

TEST(DateValue, UnspecifiedKindAndBadTexts) {
    const DateTime d = DateTime::FromParts(2030, 12, 31, 23, 59, 59, 999);
    EXPECT_EQ(DateTime::FromBinary(d.ToBinary()), d);
    // The whole text has to be an integer that fits 64 bits; leading space, trailing letters and
    // twenty nines are all refused.
    for (const char* bad : {"", "12a", " 5", "99999999999999999999", "-1.5"})
        EXPECT_FALSE(DateTime::FromBinaryText(bad)) << bad;
}

TEST(DateValue, IsoTextsAreExact) {
    const auto d = DateTime::ParseIsoMillis("2024-02-29T23:59:58.250Z");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->kind, DateTimeKind::Utc);
    EXPECT_EQ(d->ToIsoMillis(), "2024-02-29T23:59:58.250Z");
    EXPECT_EQ(d->ToIsoSeconds(), "2024-02-29T23:59:58Z");
    // In order: a day missing from a common year, no milliseconds, a space for the T, hour 24, a
    // one-digit month and no Z.
    for (const char* bad : {"2023-02-29T00:00:00.000Z", "2024-02-29T23:59:58Z", "2024-02-29 23:59:58.250Z",
                            "2024-02-29T24:00:00.000Z", "2024-2-29T23:59:58.250Z", "2024-02-29T23:59:58.250"})
        EXPECT_FALSE(DateTime::ParseIsoMillis(bad)) << bad;
    EXPECT_TRUE(DateTime::ParseIsoSeconds("2024-02-29T23:59:58Z"));
}
