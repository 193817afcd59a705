#include "project/number_forms.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace lexaro {
namespace {

// from_chars takes a leading minus but no plus; a file may carry either.
std::string_view WithoutPlus(std::string_view token) {
    if (token.size() > 1 && token[0] == '+' && token[1] != '-' && token[1] != '+')
        return token.substr(1);
    return token;
}

template <typename T, typename... Format>
bool ReadWhole(std::string_view token, T& value, Format... format) {
    const char* end = token.data() + token.size();
    const auto [ptr, ec] = std::from_chars(token.data(), end, value, format...);
    return ec == std::errc() && ptr == end;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

double ReadDecimal(std::string_view token) {
    double value = 0;
    if (!ReadWhole(WithoutPlus(token), value, std::chars_format::general)) return 0;
    return std::isfinite(value) ? value : 0;
}

std::int32_t ReadInteger(std::string_view token) {
    std::int32_t value = 0;
    return ReadWhole(WithoutPlus(token), value, 10) ? value : 0;
}

std::uint32_t HexToIntDef(std::string_view text, std::uint32_t default_value) {
    std::uint32_t value = 0;
    for (const char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0) return default_value;
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return value;
}

void AppendFixed9(std::string& out, double value) {
    // The longest fixed form of a double: 309 integer digits, sign, point and nine decimals.
    std::array<char, 352> buffer;
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, 9);
    out.append(buffer.data(), result.ptr);
}

void AppendHex(std::string& out, std::uint32_t value) {
    std::array<char, 8> buffer;
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, 16);
    for (const char* p = buffer.data(); p != result.ptr; ++p)
        out.push_back(*p >= 'a' ? static_cast<char>(*p - 'a' + 'A') : *p);
}

void AppendDecimal(std::string& out, std::int32_t value) {
    std::array<char, 12> buffer;
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

}  // namespace lexaro
