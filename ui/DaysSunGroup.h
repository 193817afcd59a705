#pragma once

#include <QGroupBox>
#include <array>

#include "scheduling/sun_time.h"
#include "scheduling/weekdays.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace lexaro {

// The time entry dialog's group for a time of day that fires every day: the weekdays it fires
// on (Mo to Su, all ticked for every day), and whether it fires at its own time or at a solar
// event shifted by a signed offset ("-0:30" is half an hour before). The dialog enables the
// group for a time of day only; the offset is usable only while an event is chosen.
class DaysSunGroup : public QGroupBox {
    Q_OBJECT

  public:
    static constexpr int kHeight = 75;

    explicit DaysSunGroup(QWidget* parent);

    // Every day (kEveryDay) ticks all seven boxes.
    void LoadDays(WeekdaySet days);
    void LoadSun(SunTime sun);
    // The ticked days; all seven, or none, mean every day.
    WeekdaySet Days() const;
    // The chosen event with the offset as typed; an offset that cannot be read counts as 0.
    SunTime Sun() const;
    // An event is chosen: the start's own time is not used.
    bool FollowsSun() const;
    // Without a place (File > Location) the events cannot be chosen; an entry that has one
    // keeps it.
    void SetPlaceKnown(bool known);

    // Mo to Su, in that order.
    std::array<QCheckBox*, kWeekdayCount> DayBoxes{};
    // "at the time", "at sunrise", "at sunset", "at dawn", "at dusk".
    QComboBox* SunChoice;
    QLineEdit* SunOffset;

  signals:
    // The event chosen changed (to or from "at the time").
    void SunChoiceChanged();

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void EnableOffset();

    QLabel* offset_label_;
};

}  // namespace lexaro
