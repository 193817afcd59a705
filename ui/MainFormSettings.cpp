/*
 * Reads and writes the main window's Port, Top and Left through QSettings, each checked as a
 * 32-bit integer by ReadSettingValue. Reading leaves a field unset when its key is missing or its
 * value is rejected, reports a rejection through the notifier and still reads the other keys.
 * Writing stores all three, flushes them with sync and reports at most one failure.
 */
#include "ui/MainFormSettings.h"

#include <QSettings>
#include <QVariant>
#include <limits>

namespace lexaro {
namespace {

constexpr char kOrganization[] = "ZENBOR";
constexpr char kApplication[] = "LEXARO";
constexpr char kGroup[] = "MainForm";
constexpr char kPortKey[] = "Port";
constexpr char kTopKey[] = "Top";
constexpr char kLeftKey[] = "Left";
constexpr char kErrorCaption[] = "Error";

// Puts name into the %1 of format to make a message box text.
std::string Quoted(const char* format, const char* name) {
    return QString::fromLatin1(format).arg(QLatin1String(name)).toStdString();
}

// An optional sign and at least one ASCII digit.
bool IsWholeNumberText(const QString& text) {
    // A leading sign is skipped. A lone sign or an empty text then has no digit and is rejected:
    // "-12" passes, while "+", "", "1.5" and " 7" do not.
    const int first = text.startsWith('-') || text.startsWith('+') ? 1 : 0;
    if (first == text.size()) return false;
    for (int i = first; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

void ReadOne(QSettings& settings, const char* key, std::optional<std::int32_t>& out,
             Notifier& notifier) {
    // A missing key leaves the field unset and shows no message.
    if (!settings.contains(key)) return;
    std::int32_t value = 0;
    switch (ReadSettingValue(settings.value(key), value)) {
        case SettingRead::kInteger:
            out = value;
            return;
        case SettingRead::kInvalidType:
            notifier.ShowMessage(kErrorCaption, Quoted("Invalid data type for '%1'", key));
            return;
        case SettingRead::kTooLong:
            notifier.ShowMessage(kErrorCaption, Quoted("Failed to get data for '%1'", key));
            return;
    }
}

}  // namespace

SettingRead ReadSettingValue(const QVariant& stored, std::int32_t& value) {
    // Only an Int or a QString is accepted. Any other type, a 64-bit integer included, gives
    // kInvalidType.
    if (stored.typeId() == QMetaType::Int) {
        value = stored.toInt();
        return SettingRead::kInteger;
    }
    if (stored.typeId() != QMetaType::QString) return SettingRead::kInvalidType;
    const QString text = stored.toString();
    if (!IsWholeNumberText(text)) return SettingRead::kInvalidType;
    bool fits_64 = false;
    // "4294967296" parses as a 64-bit number but lies above the 32-bit maximum, so it gives
    // kTooLong. A digit string too long even for 64 bits fails to parse here and also gives
    // kTooLong.
    const qlonglong number = text.toLongLong(&fits_64);
    if (!fits_64 || number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max()) {
        return SettingRead::kTooLong;
    }
    value = static_cast<std::int32_t>(number);
    return SettingRead::kInteger;
}

MainFormSettings ReadMainFormSettings(Notifier& notifier) {
    MainFormSettings result;
    QSettings settings(kOrganization, kApplication);
    // Only an existing group is read; reading creates nothing.
    if (!settings.childGroups().contains(kGroup)) return result;
    settings.beginGroup(kGroup);
    ReadOne(settings, kPortKey, result.Port, notifier);
    ReadOne(settings, kTopKey, result.Top, notifier);
    ReadOne(settings, kLeftKey, result.Left, notifier);
    settings.endGroup();
    return result;
}

bool WriteMainFormSettings(std::int32_t port, std::int32_t top, std::int32_t left,
                           Notifier& notifier) {
    QSettings settings(kOrganization, kApplication);
    settings.beginGroup(kGroup);
    settings.setValue(kPortKey, port);
    settings.setValue(kTopKey, top);
    settings.setValue(kLeftKey, left);
    settings.endGroup();
    settings.sync();
    if (settings.status() == QSettings::NoError) return true;
    notifier.ShowMessage(kErrorCaption, Quoted("Failed to set data for '%1'", kPortKey));
    return false;
}

}  // namespace lexaro
