/*
 * Walks a HID report descriptor item by item, keeping the global state (size, count, id) and a
 * Push/Pop stack of copies of it. Each Output item adds its bits to the total of the report id
 * current at that item. At the end, the largest total becomes whole bytes plus one byte for the
 * report id. A malformed point stops the walk, and what was summed before it still counts.
 */
#include "platform/hid_report_descriptor.h"

#include <algorithm>
#include <map>
#include <vector>

namespace lexaro {
namespace {

// Item types and the tags this parser needs (HID 1.11, 6.2.2).
constexpr int kTypeMain = 0;
constexpr int kTypeGlobal = 1;
constexpr std::uint8_t kTagOutput = 0x9;       // main
constexpr std::uint8_t kTagReportSize = 0x7;   // global
constexpr std::uint8_t kTagReportId = 0x8;     // global
constexpr std::uint8_t kTagReportCount = 0x9;  // global
constexpr std::uint8_t kTagPush = 0xA;         // global
constexpr std::uint8_t kTagPop = 0xB;          // global
constexpr std::uint8_t kLongItemPrefix = 0xFE;
constexpr std::size_t kMaxPushDepth = 16;

// Push saves all three together and Pop restores all three, so a Report ID set between them is
// undone as well.
struct GlobalState {
    std::uint64_t report_size = 0;
    std::uint64_t report_count = 0;
    std::uint32_t report_id = 0;
};

// Item data is little-endian: bytes 0x34 0x12 give 0x1234. Shorter data leaves the upper bytes
// zero, with no sign extension.
std::uint32_t ItemData(std::span<const std::uint8_t> data) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < data.size(); ++i) value |= std::uint32_t{data[i]} << (8 * i);
    return value;
}

}  // namespace

std::size_t OutputReportByteLength(std::span<const std::uint8_t> descriptor) {
    GlobalState global;
    std::vector<GlobalState> stack;
    std::map<std::uint32_t, std::uint64_t> output_bits;  // per report id

    // Applies one global item; false when the descriptor is malformed from here on.
    const auto apply_global = [&](std::uint8_t tag, std::uint32_t value) {
        switch (tag) {
            case kTagReportSize:
                global.report_size = value;
                return true;
            case kTagReportCount:
                global.report_count = value;
                return true;
            case kTagReportId:
                global.report_id = value;
                return true;
            case kTagPush:
                // Refusing a seventeenth push bounds the memory a corrupt descriptor can make the
                // stack use.
                if (stack.size() == kMaxPushDepth) return false;
                stack.push_back(global);
                return true;
            case kTagPop:
                if (stack.empty()) return false;
                global = stack.back();
                stack.pop_back();
                return true;
            default:
                return true;
        }
    };

    std::size_t pos = 0;
    while (pos < descriptor.size()) {
        const std::uint8_t prefix = descriptor[pos];
        if (prefix == kLongItemPrefix) {
            // Long item: prefix, data size, tag, data. No long item tag is defined.
            if (pos + 3 > descriptor.size()) break;
            const std::size_t size = descriptor[pos + 1];
            if (pos + 3 + size > descriptor.size()) break;
            pos += 3 + size;
            continue;
        }
        static constexpr std::size_t kDataSizes[] = {0, 1, 2, 4};
        // A short item's prefix packs a size code in its low two bits (code 3 means four bytes),
        // the type in the next two and the tag in the upper four.
        const std::size_t size = kDataSizes[prefix & 0x3];
        const int type = (prefix >> 2) & 0x3;
        const std::uint8_t tag = prefix >> 4;
        if (pos + 1 + size > descriptor.size()) break;
        const std::uint32_t value = ItemData(descriptor.subspan(pos + 1, size));
        pos += 1 + size;

        if (type == kTypeMain && tag == kTagOutput) {
            // Both factors are at most 32 bits, so the product fits; the sum saturates.
            const std::uint64_t bits = global.report_size * global.report_count;
            // operator[] starts a new id at 0; a descriptor with no Report ID item sums every
            // output field under id 0.
            std::uint64_t& sum = output_bits[global.report_id];
            sum = bits > UINT64_MAX - sum ? UINT64_MAX : sum + bits;
        } else if (type == kTypeGlobal && !apply_global(tag, value)) {
            break;
        }
    }

    std::uint64_t longest_bits = 0;
    for (const auto& [id, bits] : output_bits) longest_bits = std::max(longest_bits, bits);
    if (longest_bits == 0) return 0;
    // Rounds up: 12 bits become 2 bytes, and the id byte makes 3. The min keeps that +1 from
    // overflowing size_t.
    const std::uint64_t bytes = longest_bits / 8 + (longest_bits % 8 != 0);
    return static_cast<std::size_t>(std::min<std::uint64_t>(bytes, SIZE_MAX - 1)) + 1;
}

}  // namespace lexaro
