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

// The reader keeps 255 characters of a token.
constexpr std::size_t kLongestNumberToken = 255;
// Beyond this length an exponent is shorter and easier to read than the fixed form.
constexpr std::size_t kLongestPlainForm = 32;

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

std::optional<double> ReadDecimalIfNumber(std::string_view token) {
    double value = 0;
    if (!ReadWhole(WithoutPlus(token), value, std::chars_format::general) || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::int32_t ReadInteger(std::string_view token) {
    std::int32_t value = 0;
    return ReadWhole(WithoutPlus(token), value, 10) ? value : 0;
}

std::uint32_t HexToIntDef(std::string_view text, std::uint32_t default_value) {
    std::uint32_t value = 0;
    for (const char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0 || value > 0x0FFFFFFF) return default_value;  // a digit more overflows
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return value;
}

void AppendFixed9(std::string& out, double value) {
    // The longest fixed form of a double: 309 integer digits, sign, point and nine decimals.
    std::array<char, 352> buffer;
    const char* const begin = buffer.data();
    const char* end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::fixed, 9)
                          .ptr;
    const std::string_view nine(begin, static_cast<std::size_t>(end - begin));
    if (nine.size() <= kLongestNumberToken && ReadDecimal(nine) == value) {
        out.append(nine);
        return;
    }
    // Nine decimals would read back as another number (2e-10 as 0, an offset instead of a time
    // of day), or the form is longer than the reader keeps (1e300): the shortest fixed form that
    // reads back exactly, or where that is long, the shortest form with an exponent.
    end =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed)
            .ptr;
    if (static_cast<std::size_t>(end - begin) > kLongestPlainForm)
        end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
    out.append(begin, end);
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

void AppendShortestFixed(std::string& out, double value) {
    std::array<char, 352> buffer;
    const char* end =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed)
            .ptr;
    out.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
}

}  // namespace lexaro
