#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace lexaro {

// The length in bytes of the longest output report a HID report descriptor declares, plus one
// byte for the report id, which is how the device's OutputReportByteLength counts. 0 when the
// descriptor declares no output report.
//
// Each report id's output fields (Report Size x Report Count per Output item) are summed and
// rounded up to whole bytes. Push and Pop keep the global state on a bounded stack; long items
// are skipped. A descriptor that ends inside an item, pops an empty stack or pushes too deep is
// read up to that point.
std::size_t OutputReportByteLength(std::span<const std::uint8_t> descriptor);

}  // namespace lexaro
