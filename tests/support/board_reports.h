#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace lexaro::test {

// The reports as a board with an OutputReportByteLength of 9 receives them.
using Bytes = std::vector<std::uint8_t>;

inline const Bytes kConnectReport = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF};
inline const Bytes kProbeReport = {0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF};

inline Bytes OutputReport(std::uint8_t relays) {
    return {0x00, 0x00, relays, relays, 0, 0, 0, 0xFF, 0xFF};
}

// Reports one after another, as they land in a regular-file node.
inline Bytes Join(std::initializer_list<Bytes> reports) {
    Bytes all;
    for (const Bytes& r : reports) all.insert(all.end(), r.begin(), r.end());
    return all;
}

}  // namespace lexaro::test
