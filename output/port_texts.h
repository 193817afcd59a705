#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lexaro {

// The standard parallel-port base addresses.
inline constexpr std::int16_t kPortUsb = 0;
inline constexpr std::int16_t kPortLpt1 = 0x378;
inline constexpr std::int16_t kPortLpt2 = 0x278;
inline constexpr std::int16_t kPortLpt3 = 0x3BC;
inline constexpr std::int16_t kDefaultPort = kPortLpt1;

// The port selector's items, in order. Item 0's text is also what the selector shows before
// the first connect; the fifth item is empty and selects nothing.
inline constexpr std::array<std::string_view, 5> kPortSelectorItems = {
    "USB", "LPT1 (378)", "LPT2 (278)", "LPT3 (3BC)", ""};
inline constexpr int kNoSelectorItem = -1;

// The Port that a selector item stands for; none for the empty item and for no selection.
std::optional<std::int16_t> PortOfSelectorItem(int index);

// Upper-case hexadecimal of port widened with its sign to 32 bits, at least digits long
// (0x378 -> "0378" with 4 digits, 0xD010 -> "FFFFD010").
std::string PortHex(std::int16_t port, int digits);

std::string UsbLabelText(bool connected);

// An output that was found but cannot be used: the port label's text naming it and why
// ("LPT1 (0378): no access to /dev/port"), and what the user can do about it.
struct PortProblem {
    std::string label;
    std::string remedy;
};
// name: the output as the label names it ("LPT1 (0378)", "USB"); what: why it cannot be used.
inline PortProblem MakePortProblem(const std::string& name, const std::string& what,
                                   std::string remedy) {
    return {name + ": " + what, std::move(remedy)};
}

// What the status label and the selector show for a parallel port: LPT1 to LPT3 select their
// item; any other address shows its hex text with no item selected.
struct ParallelPortTexts {
    std::string label;
    // The port as the label names it, without "Port: ".
    std::string name;
    int selector_item = kNoSelectorItem;
    std::string selector_text;
};
ParallelPortTexts ParallelPortTextsFor(std::int16_t port);

}  // namespace lexaro
