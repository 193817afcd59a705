#include "platform/local_clock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lexaro {
namespace {

TEST(LocalDateTime, CountsDaysFrom1899AndKeepsSubMicrosecondResolution) {
    // 1970-01-01 00:00:00 UTC is day 25569.
    EXPECT_DOUBLE_EQ(LocalDateTimeFromPosix(0, 0, 0), 25569.0);
    // 2024-06-01 06:00 local, two hours east of UTC: 04:00 UTC.
    const long long utc_0400 = (45444LL - 25569LL) * 86400 + 4 * 3600;
    EXPECT_DOUBLE_EQ(LocalDateTimeFromPosix(utc_0400, 0, 2 * 3600), 45444.25);
    // Ten microseconds later is visibly later: the clock is not cut to milliseconds. (A date
    // in this century resolves to about 0.6 us as a double.)
    const DateTime a = LocalDateTimeFromPosix(utc_0400, 0, 0);
    const DateTime b = LocalDateTimeFromPosix(utc_0400, 10000, 0);
    EXPECT_NEAR((b - a) * 86400.0, 10e-6, 1e-6);
}

TEST(LocalDateTime, NegativeLocalTimesFloorToThePreviousDay) {
    // 1969-12-31 23:00 local (one hour before the epoch).
    EXPECT_NEAR(LocalDateTimeFromPosix(-3600, 0, 0), 25568.0 + 23.0 / 24.0, 1e-12);
}

TEST(SystemLocalClock, AgreesWithTheCLibrary) {
    const DateTime now = SystemLocalClock().Now();
    const time_t t = time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    const double expected_day = 25569.0 + std::floor((t + local.tm_gmtoff) / 86400.0);
    EXPECT_NEAR(now, expected_day + (((t + local.tm_gmtoff) % 86400) / 86400.0), 2.0 / 86400.0);
}

}  // namespace
}  // namespace lexaro
