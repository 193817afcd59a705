/*
 * Names the debug channel's shared block, which an environment variable can override, and each
 * viewer's socket.
 */
#include "diagnostics/dmsglog_block.h"

#include <cstdlib>

namespace lexaro {

std::string LogBlockName() {
    const char* name = std::getenv("LEXARO_DMSGLOG_NAME");
    // An unset or empty LEXARO_DMSGLOG_NAME falls back to "/dMsgLog".
    return name && *name ? std::string(name) : std::string("/dMsgLog");
}

std::string ViewerSocketName(std::uint32_t window) {
    // Window 7, for example, gives "lexaro-dmsglog-7".
    return "lexaro-dmsglog-" + std::to_string(window);
}

}  // namespace lexaro
