#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace lexaro::cli {

// lexaro-cli's JSON values: an object keeps its fields in the order they were added.
using Json = nlohmann::ordered_json;

// A number written with the given decimals in fixed notation ("seconds":2.000), so that the lines
// of two runs can be compared as text; a value that is not finite is null.
Json FixedNumber(double value, int decimals);

// A value that is JSON text already, written as it is: a long array written piece by piece.
Json RawJson(std::string_view json);

// The value as JSON text on one line, without blanks. Strings go through JsonString, fixed
// numbers keep their decimals and raw values are copied; nlohmann's own dump() would refuse a file
// name that is not UTF-8, so write lexaro-cli's values only through these.
std::string JsonText(const Json& value);
void AppendJsonText(std::string& out, const Json& value);

// Text as a JSON string, quotes included. Valid UTF-8 is kept; every other byte (a file name may
// hold any) becomes the escape of the Latin-1 character of its value, so the result is always
// valid JSON.
std::string JsonString(std::string_view bytes);

}  // namespace lexaro::cli
