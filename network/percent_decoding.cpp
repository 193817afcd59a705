/*
 * Decodes %XX escapes in one pass and copies every other byte as it is; a cut-short or
 * non-hexadecimal escape, or one that decodes to a refused byte, makes the whole result none.
 */
#include "network/percent_decoding.h"

namespace lexaro::network {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> PercentDecoded(std::string_view text, bool plus_is_space,
                                          std::string_view refused) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (plus_is_space && text[i] == '+') {
            out += ' ';
            continue;
        }
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape needs two characters after its '%': for "a%4" i is 1 and i + 2 is 3, the size,
        // so none.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        const char c = static_cast<char>(high * 16 + low);
        if (refused.find(c) != std::string_view::npos) return std::nullopt;
        out += c;
        i += 2;
    }
    return out;
}

}  // namespace lexaro::network
