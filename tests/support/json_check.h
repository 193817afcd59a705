/*
 * Checks that a byte string is exactly one well-formed JSON value by recursive descent, moving a
 * single cursor, at_, through text_. Valid builds a checker, skips blanks, parses one value and
 * then requires the cursor to sit at the end. Value chooses a rule by the first byte, Object and
 * Array call Value again for each member, and String hands every unescaped byte to Utf8. Each rule
 * returns false at the first bad byte and the whole check stops there, keeping no error position.
 */
#pragma once

#include <cctype>
#include <cstddef>
#include <string_view>

namespace lexaro::test_support {

// True when text is exactly one JSON value (RFC 8259), with blanks around it allowed and every
// string valid UTF-8 without raw control characters. A checker of our own, so the tests need
// no JSON library and judge the bytes themselves rather than a lenient parser's reading.
class JsonChecker {
  public:
    static bool Valid(std::string_view text) {
        JsonChecker checker(text);
        checker.Blanks();
        if (!checker.Value()) return false;
        checker.Blanks();
        // Requiring the cursor at the end is what rejects input such as "1 2" or "{}x", where one
        // value parses but bytes remain.
        return checker.at_ == text.size();
    }

  private:
    explicit JsonChecker(std::string_view text) : text_(text) {}

    bool More() const { return at_ < text_.size(); }
    // At the end Peek gives 0, which starts no rule, so each rule fails on truncated input instead
    // of reading on.
    unsigned char Peek() const { return More() ? static_cast<unsigned char>(text_[at_]) : 0; }
    bool Take(char c) {
        if (Peek() != static_cast<unsigned char>(c)) return false;
        ++at_;
        return true;
    }
    bool Word(std::string_view word) {
        // substr clips at the end of the text, so a cut-off "tru" compares unequal rather than
        // reading past it.
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }
    void Blanks() {
        while (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r') ++at_;
    }
    bool Digits() {
        const std::size_t start = at_;
        while (Peek() >= '0' && Peek() <= '9') ++at_;
        return at_ > start;
    }

    bool Value() {
        switch (Peek()) {
            case '{':
                return Object();
            case '[':
                return Array();
            case '"':
                return String();
            case 't':
                return Word("true");
            case 'f':
                return Word("false");
            case 'n':
                return Word("null");
            default:
                // Any other byte, an unknown letter included, goes to Number, which rejects it
                // because it is neither a minus sign nor a digit.
                return Number();
        }
    }
    bool Object() {
        Take('{');
        Blanks();
        if (Take('}')) return true;
        do {
            Blanks();
            // After a comma a key must follow, so a trailing comma as in {"a":1,} fails here.
            if (!String()) return false;
            Blanks();
            if (!Take(':')) return false;
            Blanks();
            if (!Value()) return false;
            Blanks();
        } while (Take(','));
        return Take('}');
    }
    bool Array() {
        Take('[');
        Blanks();
        if (Take(']')) return true;
        do {
            Blanks();
            // A trailing comma as in [1,] hands ']' to Value, which fails.
            if (!Value()) return false;
            Blanks();
        } while (Take(','));
        return Take(']');
    }
    bool Number() {
        Take('-');
        // A leading zero is taken on its own: in "01" only the 0 is consumed, and the caller then
        // fails on the 1 that is left.
        if (!Take('0') && !Digits()) return false;
        // A point must be followed by a digit, so "1." fails; the exponent likewise needs digits
        // after its optional sign.
        if (Take('.') && !Digits()) return false;
        if (Take('e') || Take('E')) {
            if (!Take('+')) Take('-');
            if (!Digits()) return false;
        }
        return true;
    }
    bool String() {
        if (!Take('"')) return false;
        while (More()) {
            const unsigned char c = Peek();
            if (c == '"') {
                ++at_;
                return true;
            }
            // Raw bytes below 0x20 may not appear inside a string; they have to be escaped.
            if (c < 0x20) return false;
            if (c == '\\') {
                ++at_;
                const unsigned char e = Peek();
                ++at_;
                if (e == 'u') {
                    // The cursor steps over each of the four hex digits; only that they are hex
                    // digits is checked, not the code unit they form.
                    for (int i = 0; i < 4; ++i, ++at_)
                        if (!std::isxdigit(Peek())) return false;
                } else if (std::string_view("\"\\/bfnrt").find(static_cast<char>(e)) ==
                           std::string_view::npos) {
                    return false;
                }
                continue;
            }
            if (!Utf8()) return false;
        }
        // The text ended before the closing quote.
        return false;
    }
    bool Utf8() {
        const unsigned char lead = Peek();
        // Lead bytes 0x80 to 0xC1 (continuation bytes and overlong two-byte leads) and bytes above
        // 0xF4 get length 0 and fail.
        int length = lead < 0x80                    ? 1
                     : lead >= 0xC2 && lead <= 0xDF ? 2
                     : lead >= 0xE0 && lead <= 0xEF ? 3
                     : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                    : 0;
        if (length == 0 || at_ + length > text_.size()) return false;
        // Keeps the lead's payload bits: 0x7F >> length is 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes.
        // For é, C3 A9: 0x03 << 6 | 0x29 = 0xE9.
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (int i = 1; i < length; ++i) {
            const auto c = static_cast<unsigned char>(text_[at_ + i]);
            if ((c & 0xC0) != 0x80) return false;
            code = (code << 6) | (c & 0x3F);
        }
        // Rejects overlong three- and four-byte forms; the next line rejects surrogates and values
        // beyond U+10FFFF.
        if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000)) return false;
        if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
        at_ += length;
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace lexaro::test_support
