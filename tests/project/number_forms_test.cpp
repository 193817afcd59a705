/*
 * Checks the number forms project files use. ReadDecimal and ReadInteger turn a token into a
 * double or an int32 and give 0 for anything they refuse. HexToIntDef reads hex digits or falls
 * back to the caller's default, and AppendFixed9, AppendHex and AppendDecimal append the written
 * forms. The writer tests compare the output with snprintf, then read each written form back with
 * ReadDecimal, so reading and writing are checked together.
 */
#include "project/number_forms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "project/line_tokenizer.h"

namespace lexaro {
namespace {

// What the reader makes of a start or interval token.
TEST(ReadDecimal, AcceptsFiniteDecimalNumbersOnly) {
    // Refused tokens expect 0, the value ReadDecimal gives for what it does not accept.
    // Surrounding whitespace, a comma, hex, a lone sign or point, and overflow to infinity (1e999)
    // all count as refused.
    struct Case {
        const char* token;
        double value;
    } const cases[] = {
        {"-2.000000000", -2},
        {"-2", -2},
        {"0.75", 0.75},
        {"-1E1", -10},
        {"2.5e-1", 0.25},
        {"+5", 5},
        {".5", 0.5},
        {"5.", 5},
        {"1e300", 1e300},
        {"-0.000000001", -1e-9},
        // Not a finite decimal number: 0.
        {"nan", 0},
        {"NaN", 0},
        {"inf", 0},
        {"-infinity", 0},
        {"1e999", 0},
        {"-1e999", 0},
        {"1,5", 0},
        {"abc", 0},
        {"0x10", 0},
        {"1e", 0},
        {"1.5.2", 0},
        {"+-1", 0},
        {"--1", 0},
        {"+", 0},
        {"-", 0},
        {".", 0},
        {"1\t", 0},
        {" 1", 0},
    };
    // The token is streamed with each failure so the failing case is named.
    for (const auto& c : cases) EXPECT_EQ(ReadDecimal(c.token), c.value) << c.token;
}

// Leading zeros and one sign are accepted. Anything outside INT32_MIN..INT32_MAX, a fraction, an
// exponent or hex gives 0 rather than a wrapped value.
TEST(ReadInteger, AcceptsSigned32BitDecimalIntegersOnly) {
    struct Case {
        const char* token;
        std::int32_t value;
    } const cases[] = {
        {"0", 0},
        {"4", 4},
        {"-7", -7},
        {"+3", 3},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", 0},
        {"-2147483649", 0},
        {"99999999999999999999", 0},
        {"3.5", 0},
        {"1e3", 0},
        {"x", 0},
        {"0x10", 0},
        {"+-3", 0},
        {"-", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadInteger(c.token), c.value) << c.token;
}

TEST(HexToIntDef, ReadsHexOrGivesTheDefault) {
    // A default that none of the readable texts produces, so a fallback shows up as such.
    constexpr std::uint32_t kDefault = 0xDEADBEEF;
    // An empty text reads as 0, not as the default. Leading zeros do not count against the 32-bit
    // width, so twelve digits with four leading zeros still fit, while a nonzero ninth significant
    // digit is refused.
    struct Case {
        const char* text;
        std::uint32_t value;
    } const cases[] = {
        {"FFFE0001", 0xFFFE0001},
        {"fffe0001", 0xFFFE0001},
        {"FF", 0xFF},
        {"0", 0},
        {"", 0},
        {"0000FFFE0001", 0xFFFE0001},
        // Beyond 32 bits: unreadable, not cut to the last eight digits.
        {"1FFFE0001", kDefault},
        {"1000000000", kDefault},
        {"123456789ABC", kDefault},
        {"FG", kDefault},
        {"0x1F", kDefault},
        {"-1", kDefault},
        {"F F", kDefault},
    };
    for (const auto& c : cases) EXPECT_EQ(HexToIntDef(c.text, kDefault), c.value) << c.text;
}

// The writer's forms are those of printf in the C locale (the tests run in it), except where
// %.9f would read back as another number.
TEST(WriterForms, MatchPrintfInTheCLocale) {
    // A fixed seed keeps the 200 random values the same on every run. Rounding them to whole
    // milliseconds gives values for which the writer is expected to give exactly the printf form.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> seconds(-1e6, 0);
    // Negative zero is included because %.9f writes it as -0.000000000, and the writer must match
    // that sign.
    std::vector<double> values = {0, -0.0, -90, 0.75, -1e-9, 123456789.25, 45000.5, 1e18};
    for (int i = 0; i < 200; ++i) values.push_back(std::round(seconds(random) * 1e3) / 1e3);
    // Room for any value in these lists; the longest, 1e18 with nine decimals, is 29 characters.
    char expected[400];
    for (const double v : values) {
        std::string out;
        AppendFixed9(out, v);
        std::snprintf(expected, sizeof expected, "%.9f", v);
        EXPECT_EQ(out, expected) << v;
    }
    // Hex is uppercase without leading zeros or a prefix, as %X gives.
    for (const std::uint32_t v : {0u, 1u, 0xFFu, 0xFFFE0001u, 0xFFFFFFFFu, 0xABCDEFu}) {
        std::string out;
        AppendHex(out, v);
        std::snprintf(expected, sizeof expected, "%X", v);
        EXPECT_EQ(out, expected) << v;
    }
    // INT32_MIN is included because its magnitude has no positive int32.
    for (const std::int32_t v : {0, 4, -1, INT32_MAX, INT32_MIN}) {
        std::string out;
        AppendDecimal(out, v);
        std::snprintf(expected, sizeof expected, "%d", v);
        EXPECT_EQ(out, expected) << v;
    }
}

// Every number reads back as the very same value; a form read back and written again is
// written as before, so saved files stay as they are.
TEST(WriterForms, EveryNumberReadsBackAsTheSameValue) {
    // The fixed values are ones %.9f cannot carry. 2e-10 rounds to zero at nine decimals, 1/3
    // would read back as 0.333333333, and max() would run to hundreds of characters.
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> any(-1e7, 1e5);
    std::vector<double> values = {1e300,
                                  -1e300,
                                  2e-10,
                                  -2e-10,
                                  1.0 / 3,
                                  0.5e-9,
                                  1e-300,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::denorm_min(),
                                  45000.123456789012};
    for (int i = 0; i < 1000; ++i) values.push_back(any(random));
    for (const double v : values) {
        std::string out;
        AppendFixed9(out, v);
        // Every written form must fit in one token, whatever the size of the value.
        EXPECT_LE(out.size(), kMaxTokenLength) << out;
        EXPECT_EQ(ReadDecimal(out), v) << out;
        std::string again;
        // Reading back the same value would still allow two different texts for it; this second
        // write pins the text itself.
        AppendFixed9(again, ReadDecimal(out));
        EXPECT_EQ(again, out);
    }
    // The exact forms expected where %.9f falls short: more decimals for a tiny value, exponent
    // form for a huge one, and enough digits to keep 1/3.
    const std::pair<double, const char*> new_forms[] = {
        {2e-10, "0.0000000002"}, {1e300, "1e+300"}, {1.0 / 3, "0.3333333333333333"}};
    for (const auto& [value, form] : new_forms) {
        std::string out;
        AppendFixed9(out, value);
        EXPECT_EQ(out, form);
    }
}

}  // namespace
}  // namespace lexaro
