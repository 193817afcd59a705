// The uevent parser on any message a netlink socket may deliver.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/uevent_watcher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the message's length, so that a read past it is seen.
    const std::vector<char> message(data, data + size);
    (void)lexaro::IsHidrawAddOrRemove(message.data(), message.size());
    return 0;
}
