/*
 * Builds the four time fields of the "New" group from the table below and connects each field's
 * signals to this object's handlers and to the add-entry callback. Values reads the fields back in
 * table order.
 */
#include "ui/NewEntryFields.h"

#include <QWidget>

#include "ui/SpinField.h"

namespace lexaro {
namespace {

struct FieldSpec {
    const char* name;
    int minimum, maximum, increment, max_length, left, width;
    bool wraps;
};
// Each row gives the object name, minimum, maximum, step, maximum length, left edge and width.
// Every field sits at y 32 and is 22 pixels high. Only fields with wraps set are connected to
// SpinEditChange.
constexpr FieldSpec kFields[4] = {
    {"SpinEdit1", 0, 8760, 1, 5, 32, 57, false},
    {"SpinEdit2", -1, 60, 1, 3, 96, 49, true},
    {"SpinEdit3", -1, 60, 1, 3, 152, 49, true},
    {"SpinEdit4", -50, 1000, 50, 4, 209, 64, true},
};

}  // namespace

NewEntryFields::NewEntryFields(QWidget* group, std::function<void()> add_entry)
    : QObject(group), add_entry_(std::move(add_entry)) {
    for (size_t i = 0; i < fields_.size(); ++i) {
        const FieldSpec& field_def = kFields[i];
        auto* field = new SpinField(field_def.minimum, field_def.maximum, field_def.increment,
                                    field_def.max_length, group);
        field->setObjectName(field_def.name);
        field->setGeometry(field_def.left, 32, field_def.width, 22);
        if (field_def.wraps)
            connect(field, &SpinField::Changed, this, [this, field] { SpinEditChange(field); });
        // Every field gets the exit handler, hours included, so any field left empty becomes 0.
        connect(field, &SpinField::Exited, this, [this, field] { SpinEdit1Exit(field); });
        connect(field, &SpinField::EnterPressed, this, [this] { add_entry_(); });
        fields_[i] = field;
    }
    QWidget::setTabOrder(fields_[0], fields_[1]);
    QWidget::setTabOrder(fields_[1], fields_[2]);
    QWidget::setTabOrder(fields_[2], fields_[3]);
}

TimeParts NewEntryFields::Values() const {
    return {fields_[0]->Value(), fields_[1]->Value(), fields_[2]->Value(), fields_[3]->Value()};
}

void NewEntryFields::SpinEditChange(SpinField* field) {
    if (field->IsEmpty()) return;
    // At or past the maximum, the value becomes the minimum plus one step. Minutes at 60 give -1 +
    // 1 = 0, and milliseconds at -50 give 1000 - 50 = 950. After the first branch the value lies
    // above the minimum, so the second branch cannot undo it.
    if (field->Value() >= field->Maximum()) {
        field->SetValue(field->Minimum() + field->Increment());
    }
    if (field->Value() <= field->Minimum()) {
        field->SetValue(field->Maximum() - field->Increment());
    }
}

void NewEntryFields::SpinEdit1Exit(SpinField* field) {
    if (field->IsEmpty()) field->SetValue(0);
}

}  // namespace lexaro
