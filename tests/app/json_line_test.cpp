// Text in lexaro-cli's JSON: every byte sequence gives a valid JSON string.

#include "app/cli/json_line.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/json_check.h"

namespace lexaro::cli {
namespace {

using test_support::JsonChecker;

TEST(JsonString, EscapesWhatJsonRequiresAndKeepsValidUtf8) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string json;
    };
    const Case cases[] = {
        {"plain", "porch.lxp", R"("porch.lxp")"},
        {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
        {"line ends and tab", "a\nb\rc\td", R"("a\nb\rc\td")"},
        {"other control bytes", std::string("a\x01\x1f", 3) + '\0', R"("a\u0001\u001f\u0000")"},
        {"two-byte UTF-8", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
        // U+0080 to U+009F are controls (C2 9B is CSI); U+00A0 is not.
        {"C1 controls in UTF-8",
         "a\xc2\x9b"
         "2J\xc2\x80\xc2\xa0",
         R"("a\u009b2J\u0080)"
         "\xc2\xa0\""},
        {"three-byte UTF-8", "\xe2\x82\xac", "\"\xe2\x82\xac\""},
        {"four-byte UTF-8", "\xf0\x9f\x92\xa1", "\"\xf0\x9f\x92\xa1\""},
        {"Latin-1 byte", "caf\xe9", R"("caf\u00e9")"},
        {"lone continuation byte", "\x80", R"("\u0080")"},
        {"cut-off sequence at the end", "a\xe2\x82", R"("a\u00e2\u0082")"},
        {"overlong slash", "\xc0\xaf", R"("\u00c0\u00af")"},
        {"overlong three-byte", "\xe0\x80\xaf", R"("\u00e0\u0080\u00af")"},
        {"surrogate", "\xed\xa0\x80", R"("\u00ed\u00a0\u0080")"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")"},
        {"byte FF", "\xff", R"("\u00ff")"},
    };
    for (const Case& c : cases) {
        const std::string json = JsonString(c.bytes);
        EXPECT_EQ(json, c.json) << c.name;
        EXPECT_TRUE(JsonChecker::Valid(json)) << c.name << ": " << json;
    }
}

TEST(JsonString, EveryByteValueGivesValidJson) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
    EXPECT_TRUE(JsonChecker::Valid(JsonString(all)));
    // Also each byte after a lead byte that expects more.
    for (int byte = 0; byte < 256; ++byte) {
        const std::string bytes = {'\xe2', static_cast<char>(byte), '\xf0',
                                   static_cast<char>(byte)};
        EXPECT_TRUE(JsonChecker::Valid(JsonString(bytes))) << byte;
    }
}

TEST(JsonText, FieldsInOrderWithFixedNumbersAndNull) {
    Json object;
    object["event"] = "firing";
    object["seconds"] = FixedNumber(2.5, 3);
    object["bad"] = FixedNumber(1.0 / 0.0, 3);
    object["start"] = FixedNumber(-0.25, 9);
    object["row"] = -1;
    object["state"] = 255u;
    object["loop"] = false;
    object["entries"] = Json::array();
    object["rows"] = {1, 3};
    object["port"] = {{"label", "caf\xe9"}, {"connected", true}};
    object["none"] = nullptr;
    object["firings"] = RawJson(R"([{"row":1}])");
    const std::string text = JsonText(object);
    EXPECT_EQ(
        text,
        R"({"event":"firing","seconds":2.500,"bad":null,"start":-0.250000000,"row":-1,)"
        R"("state":255,"loop":false,"entries":[],"rows":[1,3],)"
        R"("port":{"label":"caf\u00e9","connected":true},"none":null,"firings":[{"row":1}]})");
    EXPECT_TRUE(JsonChecker::Valid(text));
    EXPECT_EQ(JsonText(Json::object()), "{}");
    // A key that is not UTF-8 is written as a string value is.
    EXPECT_EQ(JsonText(Json{{"\xff", 1}}), R"({"\u00ff":1})");
    // Only JSON text may hide in binary values; any other binary has none.
    EXPECT_THROW(JsonText(Json::binary({1, 2})), std::logic_error);
}

// The checker itself refuses what is not JSON, so its yes means something.
TEST(JsonChecker, RefusesInvalidText) {
    for (const char* text : {"", "{", "{\"a\":}", "{'a':1}", "[1,]", "01", "1.", "\"a\nb\"",
                             "\"\\x41\"", "\"\xff\"", "{\"a\":1} x", "nul", "\"\\u12\""}) {
        EXPECT_FALSE(JsonChecker::Valid(text)) << text;
    }
    for (const char* text : {"{}", "[]", "0", "-1.5e3", "\"\\u00e9\"", " {\"a\":[true,null]} "})
        EXPECT_TRUE(JsonChecker::Valid(text)) << text;
}

}  // namespace
}  // namespace lexaro::cli
