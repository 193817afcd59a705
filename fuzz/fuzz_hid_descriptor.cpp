// The HID report descriptor parser on any bytes a device may declare.

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_check.h"
#include "platform/hid_report_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t length = lexaro::OutputReportByteLength(std::span(data, size));
    // Report Size x Report Count per item is bounded by the 32-bit fields, summed over at most
    // size / 2 items, plus the report id byte.
    FUZZ_CHECK(length == 0 || length >= 2);
    return 0;
}
