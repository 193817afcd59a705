#include "diagnostics/dmsglog_take_out.h"

#include <cstring>

namespace lexaro {

std::int32_t TakeMessagesOutInto(LogBlockHeader& header, const char* area, std::int32_t buffer_size,
                                 char* into) {
    std::int32_t copied = 0;
    for (;;) {
        std::int32_t used = AtomicField(header.Used).load();
        if (used < copied || used > buffer_size) {
            AtomicField(header.Used).store(0);  // not a value a writer leaves: start afresh
            break;
        }
        std::memcpy(into + copied, area + copied, static_cast<std::size_t>(used - copied));
        copied = used;
        // On failure the writer appended meanwhile: copy what it added, then try again.
        if (AtomicField(header.Used).compare_exchange_strong(used, 0)) break;
    }
    return copied;
}

std::string TakeMessagesOut(LogBlockHeader& header, const char* area, std::int32_t buffer_size) {
    std::string taken(static_cast<std::size_t>(buffer_size > 0 ? buffer_size : 0), '\0');
    taken.resize(
        static_cast<std::size_t>(TakeMessagesOutInto(header, area, buffer_size, taken.data())));
    return taken;
}

}  // namespace lexaro
