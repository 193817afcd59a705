#include "app/cli/json_line.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace lexaro::cli {
namespace {

// The length of the valid UTF-8 sequence at the start of bytes, or 0 when it is not one
// (overlong forms, surrogates and code points beyond U+10FFFF are not valid).
std::size_t Utf8SequenceLength(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    char32_t code;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (bytes.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    const char32_t smallest = length == 3 ? 0x800 : 0x10000;
    if (length > 2 && code < smallest) return 0;  // overlong
    if (code >= 0xD800 && code <= 0xDFFF) return 0;
    if (code > 0x10FFFF) return 0;
    return length;
}

void AppendEscape(std::string& out, unsigned value) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u00";
    out += kHex[(value >> 4) & 0xF];
    out += kHex[value & 0xF];
}

bool IsPlainAscii(unsigned char c) {
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// Marks the binary values that hold JSON text (RawJson, FixedNumber); lexaro-cli makes no other
// binary values.
constexpr std::uint8_t kRawJsonSubtype = 0x4A;

void AppendString(std::string& out, std::string_view bytes) {
    out += '"';
    while (!bytes.empty()) {
        // Plain ASCII, most of any text, is copied in one piece.
        std::size_t plain = 0;
        while (plain < bytes.size() && IsPlainAscii(static_cast<unsigned char>(bytes[plain])))
            ++plain;
        out.append(bytes.substr(0, plain));
        bytes.remove_prefix(plain);
        if (bytes.empty()) break;
        const auto c = static_cast<unsigned char>(bytes.front());
        std::size_t taken = 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    AppendEscape(out, c);
                } else if (const std::size_t length = Utf8SequenceLength(bytes); length > 0) {
                    taken = length;
                    // The C1 controls (U+0080 to U+009F: C2 9B is CSI) escaped as the C0 ones
                    // are, so that a terminal showing the line never obeys them.
                    if (length == 2 && c == 0xC2 && static_cast<unsigned char>(bytes[1]) <= 0x9F) {
                        AppendEscape(out, static_cast<unsigned char>(bytes[1]));
                    } else {
                        out.append(bytes.substr(0, length));
                    }
                } else {
                    AppendEscape(out, c);  // not UTF-8: the Latin-1 character of the byte
                }
        }
        bytes.remove_prefix(taken);
    }
    out += '"';
}

template <typename Integer>
void AppendInteger(std::string& out, Integer value) {
    char buffer[24];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

}  // namespace

std::string JsonString(std::string_view bytes) {
    std::string out;
    AppendString(out, bytes);
    return out;
}

Json FixedNumber(double value, int decimals) {
    if (!std::isfinite(value)) return nullptr;
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // A number too long for the buffer (beyond any time of day or date) is written in full.
    return result.ec != std::errc() ? RawJson(std::to_string(value))
                                    : RawJson(std::string_view(buffer, result.ptr));
}

Json RawJson(std::string_view json) {
    return Json::binary(Json::binary_t::container_type(json.begin(), json.end()), kRawJsonSubtype);
}

void AppendJsonText(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, field] : value.get_ref<const Json::object_t&>()) {
                if (!first) out += ',';
                first = false;
                AppendString(out, key);
                out += ':';
                AppendJsonText(out, field);
            }
            out += '}';
            break;
        }
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const Json& element : value.get_ref<const Json::array_t&>()) {
                if (!first) out += ',';
                first = false;
                AppendJsonText(out, element);
            }
            out += ']';
            break;
        }
        case Json::value_t::string:
            AppendString(out, value.get_ref<const std::string&>());
            break;
        case Json::value_t::binary: {
            const Json::binary_t& bytes = value.get_binary();
            if (!bytes.has_subtype() || bytes.subtype() != kRawJsonSubtype)
                throw std::logic_error("binary data has no JSON text");
            out.append(bytes.begin(), bytes.end());
            break;
        }
        case Json::value_t::number_integer:
            AppendInteger(out, value.get<Json::number_integer_t>());
            break;
        case Json::value_t::number_unsigned:
            AppendInteger(out, value.get<Json::number_unsigned_t>());
            break;
        default:
            out += value.dump();  // null, true, false and numbers with a fraction
    }
}

std::string JsonText(const Json& value) {
    std::string out;
    AppendJsonText(out, value);
    return out;
}

}  // namespace lexaro::cli
