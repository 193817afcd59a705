#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lexaro {

// The number forms of the project file. Reading and writing never depend on the user's locale:
// the decimal point is always ".".

// A finite decimal number: an optional sign, digits with an optional "." and an optional
// exponent ("-1E1" is -10, "2.5e-1" is 0.25). Anything else, including "nan", "inf", "1e999"
// and "1,5", reads as 0, so no file can put an infinite or undefined time into the scheduler.
double ReadDecimal(std::string_view token);
// The same number form, or nothing for a token that is not one.
std::optional<double> ReadDecimalIfNumber(std::string_view token);

// A decimal integer: an optional sign and digits, within the signed 32-bit range. Anything
// else reads as 0 ("3.5", "2147483648").
std::int32_t ReadInteger(std::string_view token);

// The unsigned 32-bit value of a hexadecimal text, or default_value when the text holds a
// character that is not a hexadecimal digit or a value beyond 32 bits (more than eight digits
// after leading zeros). An empty text gives 0.
std::uint32_t HexToIntDef(std::string_view text, std::uint32_t default_value);

// The writer's forms, appended to out.
// %.9f: fixed point, exactly nine decimals, leading minus for negative values, whenever that
// reads back with ReadDecimal as the very same value. Otherwise the shortest form that does:
// fixed point with as many decimals as it takes ("0.3333333333333333", "0.0000000002"), or
// with an exponent where that would be long ("1e+300").
void AppendFixed9(std::string& out, double value);
// %X: upper-case hexadecimal digits, no prefix, no leading zeros.
void AppendHex(std::string& out, std::uint32_t value);
// %d: signed decimal.
void AppendDecimal(std::string& out, std::int32_t value);
// The shortest fixed-point form that reads back as the same value ("52.52", "-0.1278").
void AppendShortestFixed(std::string& out, double value);

}  // namespace lexaro
