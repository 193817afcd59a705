#pragma once

#include <QObject>
#include <array>
#include <functional>

#include "scheduling/pattern.h"

class QWidget;

namespace lexaro {

class SpinField;

// The time fields of the "New" group: SpinEdit1 to SpinEdit4 (hours, minutes, seconds,
// milliseconds) at their places in the group, with the group's rules. Minutes, seconds and
// milliseconds run round at and beyond their limits by one increment (60 or more minutes give
// 0, -50 ms give 950); a field left empty becomes 0; Enter in any of them adds an entry. These
// rules are the group's own and differ from the time entry dialog's.
class NewEntryFields : public QObject {
    Q_OBJECT

  public:
    NewEntryFields(QWidget* group, std::function<void()> add_entry);

    // Hours, minutes, seconds and milliseconds as the fields read now.
    TimeParts Values() const;
    SpinField* Field(int index) const { return fields_[static_cast<size_t>(index)]; }

  private:
    void SpinEditChange(SpinField* field);
    void SpinEdit1Exit(SpinField* field);

    std::array<SpinField*, 4> fields_{};
    std::function<void()> add_entry_;
};

}  // namespace lexaro
