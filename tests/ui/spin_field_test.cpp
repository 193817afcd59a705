// The spin field, and the rules of the "New" group's time fields built on it.
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "ui/NewEntryFields.h"
#include "ui/SpinField.h"

using namespace lexaro;

// Each slot builds its own SpinField or NewEntryFields, so no value carries from one test or data
// row to the next.
class SpinFieldTest : public QObject {
    Q_OBJECT

  private slots:
    void text_is_the_value() {
        // The checks below show how the arguments are used: -1 and 60 are the lowest and highest
        // values, 1 is the step, and 3 caps how many characters can be typed.
        SpinField field(-1, 60, 1, 3);
        QSignalSpy changed(&field, &SpinField::Changed);
        // 75 is above the maximum, so it is stored as 60, and the spy counts exactly one Changed.
        field.SetValue(75);  // set values are clamped, and raise a change
        QCOMPARE(field.Text(), QString("60"));
        QCOMPARE(changed.count(), 1);
        // Neither "-" nor "1.5" is a whole number, so Value() falls back to the minimum of -1.
        // Each SetText counts as one change, which brings the spy to 3.
        field.SetText("-");
        QCOMPARE(field.Value(), -1);  // not a number: the minimum
        field.SetText("1.5");
        QCOMPARE(field.Value(), -1);
        QCOMPARE(changed.count(), 3);
        // Leave is what clamps the typed 75 to 60. Empty text stays empty on a plain SpinField,
        // while the group's minutes field below turns it into "0".
        field.SetText("75");  // typed values stay as typed until the field is left
        QCOMPARE(field.Value(), 75);
        field.Leave();
        QCOMPARE(field.Text(), QString("60"));
        field.SetText("");
        field.Leave();
        QCOMPARE(field.Text(), QString());
    }

    void typing_accepts_digits_and_signs_only() {
        SpinField field(0, 99999, 1, 5);
        field.SetText("");
        // Letters are dropped as they are typed; digits, '-', '.' and '+' stay, even though "1.5"
        // would read as the minimum.
        QTest::keyClicks(field.Edit(), "a1-b2.x+");
        QCOMPARE(field.Text(), QString("1-2.+"));
        field.SetText("");
        // The fourth constructor argument is 5 here, so only the first five of the seven digits
        // are kept.
        QTest::keyClicks(field.Edit(), "1234567");
        QCOMPARE(field.Text(), QString("12345"));
    }

    void keys_and_buttons_step_and_clamp() {
        SpinField field(-50, 1000, 50, 4);
        // 975 plus the step of 50 is 1025, which clamps to 1000. One step down then gives 950, so
        // steps start from the current value and do not snap to multiples of 50.
        field.SetValue(975);
        QTest::keyClick(field.Edit(), Qt::Key_Up);
        QCOMPARE(field.Value(), 1000);
        QTest::keyClick(field.Edit(), Qt::Key_Down);
        QCOMPARE(field.Value(), 950);
        QSignalSpy enter(&field, &SpinField::EnterPressed);
        QTest::keyClick(field.Edit(), Qt::Key_Return);
        QCOMPARE(enter.count(), 1);
    }

    // field is the index given to NewEntryFields::Field: 0 is hours, 1 minutes, 2 seconds and 3
    // milliseconds, as the row names show. A steps value of 0 checks only the effect of typing.
    void new_group_rules_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("result");
        // Unlike a plain SpinField, the group's minutes field turns a typed 75 into "0" with no
        // call to Leave.
        QTest::newRow("typing 75 minutes leaves 0") << 1 << "75" << 0 << "0";
        QTest::newRow("minutes down from 0 give 59") << 1 << "0" << -1 << "59";
        QTest::newRow("seconds up from 59 give 0") << 2 << "59" << 1 << "0";
        // In this group the milliseconds go between 0 and 950. The dialog's own milliseconds
        // fields go from 0 down to 999 instead (see wrap_rule_data).
        QTest::newRow("ms down from 0 give 950") << 3 << "0" << -1 << "950";
        QTest::newRow("ms up from 950 give 0") << 3 << "950" << 1 << "0";
        QTest::newRow("typed 1200 ms give 0") << 3 << "1200" << 0 << "0";
        QTest::newRow("hours do not wrap") << 0 << "8760" << 1 << "8760";
    }

    void new_group_rules() {
        QFETCH(int, field);
        QFETCH(QString, typed);
        QFETCH(int, steps);
        QFETCH(QString, result);
        QWidget group;
        // The second argument is the action run when a field gets Enter. It does nothing here
        // because only the text is checked.
        NewEntryFields fields(&group, [] {});
        SpinField* spin = fields.Field(field);
        spin->SetText(typed);
        if (steps != 0) spin->Step(steps);
        QCOMPARE(spin->Text(), result);
    }

    void new_group_empty_and_enter() {
        QWidget group;
        int added = 0;
        NewEntryFields fields(&group, [&] { ++added; });
        fields.Field(2)->SetValue(30);
        fields.Field(3)->SetValue(500);
        // In the group, leaving an empty minutes field writes "0"; a plain SpinField leaves the
        // text empty.
        fields.Field(1)->SetText("");
        fields.Field(1)->Leave();
        QCOMPARE(fields.Field(1)->Text(), QString("0"));
        // Enter in each of the four fields runs the add action once, so four presses give 4.
        for (int i = 0; i < 4; ++i) QTest::keyClick(fields.Field(i)->Edit(), Qt::Key_Enter);
        QCOMPARE(added, 4);
        // Values() gives hours, minutes, seconds and milliseconds in that order, matching the
        // Field indices.
        QCOMPARE(fields.Values(), (TimeParts{0, 0, 30, 500}));
    }
};

QTEST_MAIN(SpinFieldTest)
#include "spin_field_test.moc"
