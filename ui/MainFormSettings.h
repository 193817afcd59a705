#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "platform/notifier.h"

namespace lexaro {

// The window's saved settings: QSettings("ZENBOR", "LEXARO"), group "MainForm", the 32-bit
// integers Port, Top and Left. Every key lives here.
struct MainFormSettings {
    std::optional<std::int32_t> Port;
    std::optional<std::int32_t> Top;
    std::optional<std::int32_t> Left;
};

// How a stored value reads as a 32-bit integer.
enum class SettingRead {
    kInteger,      // a whole number in the 32-bit range
    kInvalidType,  // not a whole number: text, empty, a list
    kTooLong,      // a whole number beyond 32 bits
};
SettingRead ReadSettingValue(const QVariant& stored, std::int32_t& value);

// Reads Port, Top and Left in this order, each only if present. A value that is not a 32-bit
// integer shows "Invalid data type for '%s'" (or, for a number longer than four bytes, "Failed
// to get data for '%s'") and is left out; the others are still read.
MainFormSettings ReadMainFormSettings(Notifier& notifier);

// Writes Port, Top and Left in this order. When they cannot be stored, shows "Failed to set data
// for '%s'" with the first value's name and returns false.
bool WriteMainFormSettings(std::int32_t port, std::int32_t top, std::int32_t left,
                           Notifier& notifier);

}  // namespace lexaro
