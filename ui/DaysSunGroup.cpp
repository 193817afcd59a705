/*
 * Edits the days and the sun part of one time entry: seven weekday check boxes, a combo box with
 * an entry for each SolarEvent in kChoices, and an offset field. LoadDays and LoadSun put a
 * WeekdaySet and a SunTime into the widgets; Days and Sun read them back. The offset round-trips
 * through the same text as the grid: SunDisplayText for showing and ParseSunTime for reading.
 * EnableOffset keeps the offset field and its label usable only while the group is enabled and an
 * event other than "at the time" is chosen. It runs on every combo change and every enabled
 * change.
 */
#include "ui/DaysSunGroup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStandardItemModel>

namespace lexaro {
namespace {

// Index i of this array is item i of SunChoice, in the same order. LoadSun and Sun map between the
// two by index, so an item added to one must be added to the other at the same place.
constexpr SolarEvent kChoices[] = {SolarEvent::None, SolarEvent::Rise, SolarEvent::Set,
                                   SolarEvent::Dawn, SolarEvent::Dusk};
constexpr QChar kMinusSign(0x2212);
constexpr char kSunHint[] = "Dawn and dusk: civil twilight. The place is set with File > Location.";

// The offset as the grid shows it after the event's name: "\u22120:30", "+1:15:30", "" for none.
QString OffsetText(SunTime sun) {
    const std::string name(SolarEventName(sun.event));
    // The display text starts with the event's name. Dropping name.size() characters leaves only
    // the offset part, and trimmed() removes the spaces around it.
    QString text = QString::fromStdString(SunDisplayText(sun)).mid(static_cast<int>(name.size()));
    return text.trimmed();
}

// Signed "H:MM" or "H:MM:SS", read the way a sun= token's shift is read; empty is 0.
std::optional<std::int32_t> ReadOffset(QString text) {
    // The typed minus sign becomes an ASCII '-' so the parser sees one sign form. A blank field
    // means no shift.
    text = text.trimmed().replace(kMinusSign, '-');
    if (text.isEmpty()) return 0;
    // An unsigned "1:15" gets a '+' and becomes "rise+1:15". The "rise" only carries the shift
    // into ParseSunTime, and its event is discarded.
    if (!text.startsWith('+') && !text.startsWith('-')) text.prepend('+');
    const std::optional<SunTime> read = ParseSunTime(("rise" + text).toStdString());
    if (!read) return std::nullopt;
    return read->offset_seconds;
}

}  // namespace

DaysSunGroup::DaysSunGroup(QWidget* parent) : QGroupBox("Days and sun", parent) {
    setObjectName("GroupBox4");
    auto* days_label = new QLabel("Days", this);
    days_label->move(16, 21);
    days_label->adjustSize();
    // Each box shows the first two characters of its weekday's name and takes its object name from
    // them, for example "DayMo". Boxes sit 48 pixels apart from x = 64.
    for (int day = 0; day < kWeekdayCount; ++day) {
        auto* box = new QCheckBox(QString::fromUtf8(WeekdayName(day).data(), 2), this);
        box->setObjectName(QString("Day%1").arg(box->text()));
        box->setGeometry(64 + day * 48, 20, 44, 17);
        box->setToolTip("No day or all seven ticked: every day");
        DayBoxes[static_cast<size_t>(day)] = box;
    }

    SunChoice = new QComboBox(this);
    SunChoice->setObjectName("SunChoice");
    SunChoice->addItems({"at the time", "at sunrise", "at sunset", "at dawn", "at dusk"});
    SunChoice->setToolTip(kSunHint);
    SunChoice->setGeometry(16, 44, 137, 22);

    offset_label_ = new QLabel("Offset", this);
    offset_label_->move(168, 47);
    offset_label_->adjustSize();
    SunOffset = new QLineEdit(this);
    SunOffset->setObjectName("SunOffset");
    SunOffset->setGeometry(232, 44, 81, 22);
    SunOffset->setPlaceholderText("+0:00");
    SunOffset->setToolTip("h:mm or h:mm:ss after the event; with \u2212 (or -) before it");
    // The validator accepts an optional sign (+, - or the minus sign), one or two hour digits,
    // minutes 00 to 59 and optional seconds 00 to 59. Half-typed text can still pass as
    // intermediate input.
    SunOffset->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QString("[+\\-%1]?\\d{1,2}:[0-5]\\d(:[0-5]\\d)?").arg(kMinusSign)),
        SunOffset));

    // Enablement is settled before the signal goes out, so a listener already sees the offset
    // field in its new state.
    connect(SunChoice, &QComboBox::currentIndexChanged, this, [this] {
        EnableOffset();
        emit SunChoiceChanged();
    });
    // The group starts with every day ticked and "at the time" chosen, which leaves the offset
    // disabled.
    LoadDays(kEveryDay);
    EnableOffset();
}

// When the dialog enables or disables the whole group, the offset's own state must be worked out
// again.
void DaysSunGroup::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) EnableOffset();
    QGroupBox::changeEvent(event);
}

void DaysSunGroup::EnableOffset() {
    const bool usable = isEnabled() && FollowsSun();
    SunOffset->setEnabled(usable);
    offset_label_->setEnabled(usable);
}

// Each box is set from whether the set fires on that day.
void DaysSunGroup::LoadDays(WeekdaySet days) {
    for (int day = 0; day < kWeekdayCount; ++day) {
        DayBoxes[static_cast<size_t>(day)]->setChecked(FiresOnWeekday(days, day));
    }
}

void DaysSunGroup::LoadSun(SunTime sun) {
    int index = 0;
    // An event missing from kChoices leaves index 0, "at the time".
    for (int i = 0; i < static_cast<int>(std::size(kChoices)); ++i) {
        if (kChoices[i] == sun.event) index = i;
    }
    SunChoice->setCurrentIndex(index);
    // With no event set, any earlier offset text is cleared.
    SunOffset->setText(sun.IsSet() ? OffsetText(sun) : QString());
}

WeekdaySet DaysSunGroup::Days() const {
    WeekdaySet days = 0;
    for (int day = 0; day < kWeekdayCount; ++day) {
        if (DayBoxes[static_cast<size_t>(day)]->isChecked()) days |= WeekdayBit(day);
    }
    // All seven days ticked are returned as kEveryDay. No box ticked returns an empty set.
    return days == kAllSevenDays ? kEveryDay : days;
}

SunTime DaysSunGroup::Sun() const {
    // currentIndex() is -1 on an empty combo; clamping to 0 reads that as "at the time".
    const SolarEvent event = kChoices[std::max(0, SunChoice->currentIndex())];
    if (event == SolarEvent::None) return {};
    // Text the validator let through but ParseSunTime rejects, such as a half-typed entry, gives
    // an offset of 0.
    return {ReadOffset(SunOffset->text()).value_or(0), event};
}

void DaysSunGroup::SetPlaceKnown(bool known) {
    auto* items = qobject_cast<QStandardItemModel*>(SunChoice->model());
    // The loop starts at 1, so "at the time" always stays choosable. The current item stays
    // enabled even without a place, so an entry loaded with an event keeps it.
    for (int i = 1; i < SunChoice->count(); ++i) {
        items->item(i)->setEnabled(known || i == SunChoice->currentIndex());
    }
    SunChoice->setToolTip(known ? QString(kSunHint)
                                : QString("Sunrise, sunset, dawn and dusk need the place: set it "
                                          "with File > Location first."));
}

bool DaysSunGroup::FollowsSun() const {
    // Index 0 is "at the time"; any higher index is a solar event.
    return SunChoice->currentIndex() > 0;
}

}  // namespace lexaro
