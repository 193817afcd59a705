#pragma once

#include <string>
#include <string_view>

namespace lexaro::cli {

// Text as a JSON string, quotes included. Valid UTF-8 is kept; every other byte (a file name may
// hold any) becomes the escape of the Latin-1 character of its value, so the result is always
// valid JSON.
std::string JsonString(std::string_view bytes);

// One JSON object, built field by field in the order given: {"event":"firing","row":1}.
class JsonObject {
  public:
    JsonObject& String(std::string_view key, std::string_view text);
    JsonObject& Integer(std::string_view key, long long value);
    // A number with the given decimals (fixed notation; a value that is not finite gives null).
    JsonObject& Number(std::string_view key, double value, int decimals);
    JsonObject& Bool(std::string_view key, bool value);
    // A value that is JSON already (an array or object).
    JsonObject& Raw(std::string_view key, std::string_view json);

    std::string Text() const { return text_ + "}"; }

  private:
    void Key(std::string_view key);
    std::string text_ = "{";
};

}  // namespace lexaro::cli
