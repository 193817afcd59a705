#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lexaro::network {

// text with every %XX decoded. None when an escape is cut short or not hexadecimal, or when it
// decodes to a byte of refused (an escaped slash in a path, say, which would change what the
// path names). With plus_is_space a '+' is a space, as in a query.
std::optional<std::string> PercentDecoded(std::string_view text, bool plus_is_space = false,
                                          std::string_view refused = {});

}  // namespace lexaro::network
