/*
 * Maps selector items and port addresses to the texts of the port label and the port selector.
 */
#include "output/port_texts.h"

#include <cstdio>

namespace lexaro {

std::optional<std::int16_t> PortOfSelectorItem(int index) {
    // Indexes follow the order of kPortSelectorItems; 4 (the empty item) and -1 give none.
    switch (index) {
        case 0:
            return kPortUsb;
        case 1:
            return kPortLpt1;
        case 2:
            return kPortLpt2;
        case 3:
            return kPortLpt3;
        default:
            return std::nullopt;
    }
}

std::string PortHex(std::int16_t port, int digits) {
    const auto widened = static_cast<std::uint32_t>(static_cast<std::int32_t>(port));
    char text[16];
    // The width is a minimum, so longer values are never cut; 16 bytes hold the eight digits of
    // any widened value.
    std::snprintf(text, sizeof text, "%0*X", digits, widened);
    return text;
}

std::string UsbLabelText(bool connected) {
    return connected ? "Port: USB (connected)" : "Port: USB (no Device)";
}

ParallelPortTexts ParallelPortTextsFor(std::int16_t port) {
    struct StandardPort {
        std::int16_t port;
        const char* name;
        int item;
    };
    static constexpr StandardPort kStandardPorts[] = {
        {kPortLpt1, "LPT1", 1}, {kPortLpt2, "LPT2", 2}, {kPortLpt3, "LPT3", 3}};

    const std::string hex = PortHex(port, 4);
    for (const StandardPort& standard : kStandardPorts) {
        if (standard.port != port) continue;
        const std::string name = std::string(standard.name) + " (" + hex + ")";
        // With 0x378: label "Port: LPT1 (0378)", name "LPT1 (0378)", item 1 and selector text
        // "LPT1 (378)".
        return {"Port: " + name, name, standard.item,
                std::string(kPortSelectorItems[static_cast<size_t>(standard.item)])};
    }
    // With 0x2F8: label "Port: 02F8", name "02F8", no item and selector text "2F8".
    return {"Port: " + hex, hex, kNoSelectorItem, PortHex(port, 3)};
}

}  // namespace lexaro
