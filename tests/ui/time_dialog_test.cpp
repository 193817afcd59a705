// The time entry dialog: loading an entry's values into the fields, the field rules, and the
// values confirmed with OK.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <limits>

#include "tests/support/virtual_time.h"
#include "ui/DaysSunGroup.h"
#include "ui/SpinField.h"
#include "ui/TimeFields.h"
#include "ui/lxTimeDlg.h"

using namespace lexaro;

namespace {

// 1 June 2024, 06:00.
constexpr DateTime kJune1st6am = 45444.25;
// 17 December 2026, 05:30, the dialog's "today".
constexpr DateTime kToday = 46373.0 + 5.5 / 24;

// Fields holds one row of four spin values: hours, minutes, seconds and milliseconds.
struct Fields {
    int h, m, s, ms;
};

// Reads four SpinEdit values starting at index first. The tests use 1 for the Simple Mode start, 5
// for the Advanced start and 9 for the interval; index 13 holds the iterations.
Fields FieldsOf(const TlxTimeDlg& dialog, int first) {
    const auto value = [&](int i) {
        return dialog.SpinEdit[static_cast<size_t>(first + i)]->Value();
    };
    return {value(0), value(1), value(2), value(3)};
}

// Uses SetValue, so each field clamps what it receives. 25 hours fits, because hours go up to
// 8760.
void SetFields(TlxTimeDlg& dialog, int first, Fields f) {
    dialog.SpinEdit[static_cast<size_t>(first)]->SetValue(f.h);
    dialog.SpinEdit[static_cast<size_t>(first + 1)]->SetValue(f.m);
    dialog.SpinEdit[static_cast<size_t>(first + 2)]->SetValue(f.s);
    dialog.SpinEdit[static_cast<size_t>(first + 3)]->SetValue(f.ms);
}

// Numbers are not zero-padded, so {0, 1, 30, 500} becomes "0:1:30.500". The expected strings in
// the data rows are written the same way.
QString Text(Fields f) {
    return QString("%1:%2:%3.%4").arg(f.h).arg(f.m).arg(f.s).arg(f.ms);
}

}  // namespace

class TimeDialogTest : public QObject {
    Q_OBJECT

  private:
    // The dialog reads its "today" and the time for "Now" from this fixed clock, so the date
    // checks do not depend on when the test runs.
    VirtualClock clock_{kToday};

  private slots:
    // Days beyond any calendar are shown as its first or last day, never converted past range.
    void dayOfClampsWhatNoCalendarHolds() {
        // Day numbers that no QDate can hold are clamped to its first or last day.
        QCOMPARE(DayOf(1e300), QDate(9999, 12, 31));
        QCOMPARE(DayOf(-1e300), QDate(1, 1, 1));
        QCOMPARE(DayOf(std::numeric_limits<double>::infinity()), QDate(9999, 12, 31));
        // NaN gives day 0. Since 25 hours without a date lands on 31 December 1899 (see below),
        // day 0 is 30 December 1899.
        QCOMPARE(DayOf(std::numeric_limits<double>::quiet_NaN()), QDate(1899, 12, 30));
        // The fraction .75 (18:00) is dropped rather than rounded, so the day is still 1 June
        // 2024.
        QCOMPARE(DayOf(45444.75), QDate(2024, 6, 1));
    }

    // The dialog opens centred on the window it belongs to, and "Now" is drawn as a button.
    void opensCentredOnItsWindowWithNowAsAButton() {
        QWidget window;
        window.setGeometry(60, 40, 776, 404);
        auto* inner = new QWidget(&window);
        inner->setGeometry(10, 50, 400, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The parent is the inner widget, but the check below compares the dialog with the
        // top-level window it sits in.
        TlxTimeDlg dialog(inner, clock_);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QPoint offset = dialog.frameGeometry().center() - window.frameGeometry().center();
        // A 2-pixel tolerance allows for halving odd sizes when centring.
        QVERIFY2(offset.manhattanLength() <= 2,
                 qPrintable(QString("%1, %2").arg(offset.x()).arg(offset.y())));
        // SpeedButton1 is "Now" (see SpeedButton1Click below). autoRaise being off means it is
        // drawn with a button frame.
        QVERIFY(!dialog.SpeedButton1->autoRaise());
    }

    void starts_on_advanced_page_with_an_offset_and_no_repeat() {
        TlxTimeDlg dialog(nullptr, clock_);
        // The trailing space is part of the expected title.
        QCOMPARE(dialog.windowTitle(), QString("Enter a Time "));
        QCOMPARE(dialog.PageControl1->currentWidget(), dialog.TabSheet2);
        QCOMPARE(dialog.PageControl1->tabText(0), QString("Simple Mode"));
        QCOMPARE(dialog.PageControl1->tabText(1), QString("Advanced Mode"));
        // By default RadioButton4 (an offset) is chosen for the start and RadioButton1 (no repeat)
        // for the interval.
        QVERIFY(dialog.RadioButton4->isChecked());
        QVERIFY(dialog.RadioButton1->isChecked());
        QVERIFY(!dialog.CheckBox1->isChecked());
        // In a fresh dialog, CheckBox1 is enabled even with an offset chosen. After a load or a
        // radio change, an offset disables it (see round_trip and radio_and_use_day_rules).
        QVERIFY(dialog.CheckBox1->isEnabled());
        QVERIFY(dialog.DateTimePicker2->isEnabled());
        QVERIFY(dialog.SpeedButton1->isEnabled());
        QVERIFY(!dialog.Label15->isHidden());
        QVERIFY(dialog.SpinEdit[9]->isEnabled());
        // The old form grows by the "Days and sun" group alone.
        QCOMPARE(dialog.size(), QSize(444, 305 + 82));
        // Everything below the days-and-sun group moves down by the same 82 pixels that the dialog
        // grows.
        QCOMPARE(dialog.GroupBox2->geometry(), QRect(7, 112 + 82, 426, 113));
        QCOMPARE(dialog.Button1->geometry(), QRect(272, 273 + 82, 75, 25));
    }

    // Loading an entry, then confirming it unchanged on the page the loading showed.
    void round_trip_data() {
        // A negative start is an offset in seconds (-90.5 shows as 0:1:30.500). A start from 0 to
        // 1 is a time of day (0.5 is noon). A larger start is a day number plus a fraction, and it
        // ticks "use day".
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("interval");
        QTest::addColumn<int>("iterations");
        QTest::addColumn<QString>("start_fields");
        QTest::addColumn<bool>("offset_selected");
        QTest::addColumn<bool>("use_day");
        QTest::addColumn<QString>("interval_fields");
        QTest::addColumn<double>("result_start");
        QTest::addColumn<double>("result_interval");

        QTest::newRow("time of day 0.5")
            << 0.5 << 0.0 << 0 << "12:0:0.0" << false << false << "0:0:0.0" << 0.5 << 0.0;
        // 0.4999999999 of a day is about 8.64 microseconds before noon. The fields hold whole
        // milliseconds, so it shows and returns as exactly 0.5.
        QTest::newRow("a hair below noon loads as noon")
            << 0.4999999999 << 0.0 << 0 << "12:0:0.0" << false << false << "0:0:0.0" << 0.5 << 0.0;
        QTest::newRow("offset -90.5")
            << -90.5 << 0.0 << 0 << "0:1:30.500" << true << false << "0:0:0.0" << -90.5 << 0.0;
        // 0.9995 s rounds to 1000 ms, which carries into 1 second; the interval 1.9996 rounds to 2
        // s. The results are these rounded values, not the inputs.
        QTest::newRow("0.9995 s carries into the seconds")
            << -0.9995 << 1.9996 << 4 << "0:0:1.0" << true << false << "0:0:2.0" << -1.0 << 2.0;
        QTest::newRow("date-time uses the day") << kJune1st6am << 90.0 << 3 << "6:0:0.0" << false
                                                << true << "0:1:30.0" << kJune1st6am << 90.0;
        // 100000.25 s is 27 h (97200 s), 46 min (2760 s) and 40.25 s. Offsets can show more than
        // 23 hours.
        QTest::newRow("offset of one day and more")
            << -100000.25 << 0.0 << 0 << "27:46:40.250" << true << false << "0:0:0.0" << -100000.25
            << 0.0;
    }

    void round_trip() {
        QFETCH(double, start);
        QFETCH(double, interval);
        QFETCH(int, iterations);
        QFETCH(QString, start_fields);
        QFETCH(bool, offset_selected);
        QFETCH(bool, use_day);
        QFETCH(QString, interval_fields);
        QFETCH(double, result_start);
        QFETCH(double, result_interval);

        TlxTimeDlg dialog(nullptr, clock_);
        // Start, interval, then iterations: the same order an entry is loaded in the dialog.
        dialog.LoadStart(start);
        dialog.LoadInterval(interval);
        dialog.LoadIterations(iterations);
        QCOMPARE(Text(FieldsOf(dialog, 5)), start_fields);
        // LoadStart fills the start fields on both pages with the same values.
        QCOMPARE(Text(FieldsOf(dialog, 1)), start_fields);
        QCOMPARE(Text(FieldsOf(dialog, 9)), interval_fields);
        QCOMPARE(dialog.RadioButton4->isChecked(), offset_selected);
        QCOMPARE(dialog.CheckBox1->isChecked(), use_day);
        QCOMPARE(dialog.CheckBox1->isEnabled(), !offset_selected);
        QCOMPARE(dialog.DateTimePicker2->isEnabled(), use_day);
        QVERIFY(dialog.SpeedButton1->isEnabled());
        // The date picker shows the start's own day only when "use day" is ticked. Otherwise it
        // shows today from the virtual clock.
        QCOMPARE(dialog.DateTimePicker2->date(), DayOf(use_day ? start : kToday));
        // "Repeat" and the iterations field follow the interval: they are on only for an interval
        // above 0.
        QCOMPARE(dialog.RadioButton2->isChecked(), interval > 0);
        QCOMPARE(dialog.SpinEdit[13]->isEnabled(), interval > 0);
        // Loading leaves the Advanced page current, so OK reads the Advanced fields.
        QCOMPARE(dialog.PageControl1->currentWidget(), dialog.TabSheet2);

        // Button1Click is OK. It accepts the dialog and builds the Result values from the page
        // that is showing.
        dialog.Button1Click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.ResultStart(), result_start);
        QCOMPARE(dialog.ResultInterval(), result_interval);
        // The iterations come back unchanged even in rows whose interval is 0.
        QCOMPARE(dialog.ResultIterations(), iterations);
    }

    void time_beyond_a_day_with_and_without_use_day() {
        TlxTimeDlg dialog(nullptr, clock_);
        dialog.LoadStart(0.5);
        // The loaded 0.5 chose an exact time without "use day". Typing 25 hours then goes past the
        // end of a day.
        SetFields(dialog, 5, {25, 0, 0, 0});
        dialog.Button1Click();
        // 25 hours without a day is a date-time on 31 December 1899, 01:00.
        const double day_and_an_hour = static_cast<double>(90000 * kOneSecondExtended);
        QCOMPARE(dialog.ResultStart(), day_and_an_hour);
        QCOMPARE(StartKindOf(dialog.ResultStart()), StartKind::skDateTime);

        dialog.LoadStart(kJune1st6am);
        SetFields(dialog, 5, {25, 0, 0, 0});
        dialog.Button1Click();
        // With the day, the hours beyond 23 carry into 2 June, 01:00.
        QCOMPARE(dialog.ResultStart(), 45444.0 + day_and_an_hour);
        QCOMPARE(DayOf(dialog.ResultStart()), QDate(2024, 6, 2));
    }

    void exact_time_of_zero_is_an_offset_of_zero() {
        TlxTimeDlg dialog(nullptr, clock_);
        dialog.RadioButton5->setChecked(true);
        // With an exact time and all fields at zero, the result 0.0 reads as an offset. A sun
        // entry at midnight gives 1.0 instead (see below).
        dialog.Button1Click();
        QCOMPARE(dialog.ResultStart(), 0.0);
        QCOMPARE(StartKindOf(dialog.ResultStart()), StartKind::skOffset);
    }

    void simple_mode_clears_the_repeat() {
        TlxTimeDlg dialog(nullptr, clock_);
        dialog.LoadStart(-5);
        dialog.LoadInterval(90);
        dialog.LoadIterations(3);
        // On Simple Mode the start keeps the loaded offset's sign. 2 min, 3 s and 250 ms make
        // 123.25 s, returned as -123.25. The interval and iterations are cleared.
        dialog.PageControl1->setCurrentWidget(dialog.TabSheet1);
        SetFields(dialog, 1, {0, 2, 3, 250});
        dialog.Button1Click();
        QCOMPARE(dialog.ResultStart(), -123.25);
        QCOMPARE(dialog.ResultInterval(), 0.0);
        QCOMPARE(dialog.ResultIterations(), 0);
    }

    void do_not_repeat_gives_no_interval_but_keeps_the_iterations() {
        TlxTimeDlg dialog(nullptr, clock_);
        dialog.LoadInterval(90);
        dialog.LoadIterations(7);
        // "Do not repeat" disables the interval minutes and returns no interval, but the 7
        // iterations are still returned.
        dialog.RadioButton1->setChecked(true);
        QVERIFY(!dialog.SpinEdit[10]->isEnabled());
        dialog.Button1Click();
        QCOMPARE(dialog.ResultInterval(), 0.0);
        QCOMPARE(dialog.ResultIterations(), 7);
    }

    void long_offset_clamps_the_hours() {
        TlxTimeDlg dialog(nullptr, clock_);
        // 9000 hours is more than the 8760-hour maximum, so both pages show 8760 hours.
        dialog.LoadStart(-9000.0 * 3600);
        QCOMPARE(dialog.SpinEdit[5]->Value(), 8760);
        QCOMPARE(dialog.SpinEdit[1]->Value(), 8760);
    }

    // Minutes, seconds and milliseconds run round at their limits in steps of one.
    void wrap_rule_data() {
        // field is the SpinEdit index: 1 to 4 for the Simple start, 5 to 8 for the Advanced start,
        // 9 to 12 for the interval.
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("result");
        QTest::newRow("ms down from 0") << 8 << "0" << -1 << "999";
        QTest::newRow("ms up from 950") << 8 << "950" << 1 << "0";
        QTest::newRow("simple ms down from 0") << 4 << "0" << -1 << "999";
        QTest::newRow("minutes up from 59") << 6 << "59" << 1 << "0";
        QTest::newRow("seconds down from 0") << 11 << "0" << -1 << "59";
        // Seconds typed as 60 on Simple Mode read "0" at once. The interval minutes in the next
        // row keep 75 until the field is left.
        QTest::newRow("typed 60 seconds") << 3 << "60" << 0 << "0";
        QTest::newRow("typed 75 minutes stays until left") << 10 << "75" << 0 << "75";
        // A lone "-" in the Advanced seconds reads as the field's minimum and shows as 59.
        QTest::newRow("typed minus reads as the minimum") << 7 << "-" << 0 << "59";
        QTest::newRow("hours do not wrap") << 5 << "8760" << 1 << "8760";
        // Hours neither wrap at 8760 nor go below 0.
        QTest::newRow("hours stop at 0") << 9 << "0" << -1 << "0";
    }

    void wrap_rule() {
        QFETCH(int, field);
        QFETCH(QString, from);
        QFETCH(int, steps);
        QFETCH(QString, result);
        TlxTimeDlg dialog(nullptr, clock_);
        SpinField* spin = dialog.SpinEdit[static_cast<size_t>(field)];
        // Some fields start disabled (SpinEdit[10] under "do not repeat"). Enabling each one first
        // lets every row be driven the same way.
        spin->setEnabled(true);
        spin->SetText(from);
        if (steps != 0) spin->Step(steps);
        QCOMPARE(spin->Text(), result);
    }

    void leaving_clamps_then_wraps() {
        TlxTimeDlg dialog(nullptr, clock_);
        SpinField* minutes = dialog.SpinEdit[6];
        minutes->SetText("75");
        // Going by the test's name, leaving clamps 75 and then wraps it, so the result is "0", not
        // 59.
        minutes->Leave();
        QCOMPARE(minutes->Text(), QString("0"));
    }

    void empty_rule_only_on_advanced_fields() {
        TlxTimeDlg dialog(nullptr, clock_);
        // The Advanced start hours, minutes and milliseconds and the iterations field turn empty
        // text into "0" on Leave.
        for (int field : {5, 6, 8, 13}) {
            dialog.SpinEdit[static_cast<size_t>(field)]->SetText("");
            dialog.SpinEdit[static_cast<size_t>(field)]->Leave();
            QCOMPARE(dialog.SpinEdit[static_cast<size_t>(field)]->Text(), QString("0"));
        }
        // A Simple Mode field keeps empty text after Leave.
        dialog.SpinEdit[2]->SetText("");
        dialog.SpinEdit[2]->Leave();
        QCOMPARE(dialog.SpinEdit[2]->Text(), QString());
    }

    void endless_loop_label_follows_the_iterations() {
        TlxTimeDlg dialog(nullptr, clock_);
        dialog.LoadIterations(5);
        QVERIFY(dialog.Label15->isHidden());
        // Label15, the endless-loop note, shows only for 0 iterations. It updates on SetValue,
        // without a Leave.
        dialog.SpinEdit[13]->SetValue(0);
        QVERIFY(!dialog.Label15->isHidden());
    }

    void radio_and_use_day_rules() {
        TlxTimeDlg dialog(nullptr, clock_);
        // An exact time enables "use day" (CheckBox1). Ticking it enables the date picker and
        // "Now"; unticking disables both.
        dialog.RadioButton5->setChecked(true);
        QVERIFY(dialog.CheckBox1->isEnabled());
        dialog.CheckBox1->setChecked(true);
        QVERIFY(dialog.DateTimePicker2->isEnabled());
        QVERIFY(dialog.SpeedButton1->isEnabled());
        dialog.CheckBox1->setChecked(false);
        QVERIFY(!dialog.DateTimePicker2->isEnabled());
        QVERIFY(!dialog.SpeedButton1->isEnabled());
        dialog.CheckBox1->setChecked(true);
        // Switching to an offset both disables and unticks "use day". It was ticked just before,
        // so this also shows the untick.
        dialog.RadioButton4->setChecked(true);
        QVERIFY(!dialog.CheckBox1->isEnabled());
        QVERIFY(!dialog.CheckBox1->isChecked());
    }

    void now_loads_the_clock_and_keeps_the_repeat() {
        TlxTimeDlg dialog(nullptr, clock_);
        dialog.LoadStart(-3);
        dialog.LoadInterval(10);
        // "Now" chooses an exact time, ticks "use day" and loads 17 December 2026 and 5:30 from
        // the clock. The repeat stays chosen.
        dialog.SpeedButton1Click();
        QVERIFY(dialog.RadioButton5->isChecked());
        QVERIFY(dialog.CheckBox1->isChecked());
        QCOMPARE(dialog.DateTimePicker2->date(), QDate(2026, 12, 17));
        QCOMPARE(Text(FieldsOf(dialog, 5)), QString("5:30:0.0"));
        QVERIFY(dialog.RadioButton2->isChecked());
        dialog.Button1Click();
        // The result is exactly kToday, so 5:30 converts back with no rounding loss.
        QCOMPARE(dialog.ResultStart(), kToday);
    }

    void show_puts_the_focus_on_the_seconds() {
        // Each pass builds its own dialog. The seconds field gets the focus: SpinEdit[3] on Simple
        // Mode, [7] on Advanced.
        for (bool simple : {false, true}) {
            TlxTimeDlg dialog(nullptr, clock_);
            if (simple) dialog.PageControl1->setCurrentWidget(dialog.TabSheet1);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            QCOMPARE(QApplication::focusWidget(), dialog.SpinEdit[simple ? 3 : 7]->Edit());
        }
    }

    void enter_confirms_and_escape_cancels_from_a_field() {
        TlxTimeDlg dialog(nullptr, clock_);
        // LoadStart(-4) chooses an offset, so the typed 9 seconds returns -9.
        dialog.LoadStart(-4);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // The seconds have the focus with their text selected: typing replaces it.
        QTest::keyClicks(dialog.SpinEdit[7]->Edit(), "9");
        QTest::keyClick(dialog.SpinEdit[7]->Edit(), Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.ResultStart(), -9.0);

        TlxTimeDlg second(nullptr, clock_);
        second.show();
        QVERIFY(QTest::qWaitForWindowActive(&second));
        // Escape from a field, here the interval milliseconds, rejects the dialog and hides it.
        QTest::keyClick(second.SpinEdit[12]->Edit(), Qt::Key_Escape);
        QCOMPARE(second.result(), int(QDialog::Rejected));
        QVERIFY(!second.isVisible());
    }

    // Days and a sun event belong to a time of day: the group is usable for one only, and a time
    // taken from the sun leaves the start's own time fields unused.
    void days_and_sun_only_for_a_time_of_day() {
        TlxTimeDlg dialog(nullptr, clock_);
        DaysSunGroup& group = *dialog.GroupBox4;
        const auto time_fields_enabled = [&] {
            for (int i = 5; i <= 8; ++i) {
                if (!dialog.SpinEdit[static_cast<size_t>(i)]->isEnabled()) return false;
            }
            return true;
        };
        // The group is off for the default offset start and comes on for an exact time without
        // "use day".
        QVERIFY(!group.isEnabled());
        dialog.RadioButton5->setChecked(true);
        QVERIFY(group.isEnabled());
        // The offset stays disabled while the first entry ("at the time") is chosen. Index 2 is
        // "at sunset".
        QVERIFY(!group.SunOffset->isEnabled());
        group.SunChoice->setCurrentIndex(2);
        QCOMPARE(group.SunChoice->currentText(), QString("at sunset"));
        QVERIFY(group.SunOffset->isEnabled());
        // With a sun event the time comes from the event, so the start's time fields 5 to 8 are
        // disabled.
        QVERIFY(!time_fields_enabled());
        // Ticking "use day" makes the start a date-time, which disables the group and gives the
        // time fields back. Unticking brings back the sunset choice the group kept.
        dialog.CheckBox1->setChecked(true);
        QVERIFY(!group.isEnabled());
        QVERIFY(!group.SunOffset->isEnabled());
        QVERIFY(time_fields_enabled());
        dialog.CheckBox1->setChecked(false);
        QVERIFY(group.SunOffset->isEnabled());
        QVERIFY(!time_fields_enabled());
        dialog.RadioButton4->setChecked(true);
        QVERIFY(!group.isEnabled());
        QVERIFY(time_fields_enabled());
    }

    // Without a place no event can be chosen, but an entry keeps the one it has.
    void events_need_a_place() {
        // Reads which SunChoice rows can be picked as a string, "x" for enabled and "-" for
        // disabled. The test expects the combo's model to be a QStandardItemModel.
        const auto choosable = [](const TlxTimeDlg& dialog) {
            const auto* items =
                qobject_cast<QStandardItemModel*>(dialog.GroupBox4->SunChoice->model());
            QString flags;
            for (int i = 0; i < items->rowCount(); ++i)
                flags += items->item(i)->isEnabled() ? "x" : "-";
            return flags;
        };
        TlxTimeDlg plain(nullptr, clock_);
        plain.LoadStart(0.25);
        plain.LoadSun({});
        plain.SetPlaceKnown(false);
        // Without a known place only row 0, "at the time", can be picked; with a place, all five
        // can.
        QCOMPARE(choosable(plain), QString("x----"));
        plain.SetPlaceKnown(true);
        QCOMPARE(choosable(plain), QString("xxxxx"));

        TlxTimeDlg sunset(nullptr, clock_);
        sunset.LoadStart(0.25);
        sunset.LoadSun({0, SolarEvent::Set});
        sunset.SetPlaceKnown(false);
        // The loaded sunset (row 2) stays pickable even without a place.
        QCOMPARE(choosable(sunset), QString("x-x--"));
    }

    // An entry's days and sun event shown in the group and confirmed unchanged.
    void days_and_sun_round_trip() {
        const auto ticked = [](const TlxTimeDlg& dialog) {
            QString days;
            for (QCheckBox* box : dialog.GroupBox4->DayBoxes) days += box->isChecked() ? "x" : "-";
            return days;
        };
        TlxTimeDlg weekdays(nullptr, clock_);
        weekdays.LoadStart(0.25);
        // Bit 0 is Monday ("-----xx" gives 0x60 below), so 0x1F is Monday to Friday.
        weekdays.LoadDays(0x1F);
        weekdays.LoadSun({});
        QCOMPARE(ticked(weekdays), QString("xxxxx--"));
        QVERIFY(!weekdays.GroupBox4->SunOffset->isEnabled());
        weekdays.Button1Click();
        QCOMPARE(weekdays.ResultStart(), 0.25);
        QCOMPARE(weekdays.ResultDays(), WeekdaySet{0x1F});
        // With no event chosen, ResultSun is unset and the start comes back as exactly 0.25.
        QVERIFY(!weekdays.ResultSun().IsSet());

        TlxTimeDlg sunset(nullptr, clock_);
        sunset.LoadStart(0.7);
        sunset.LoadDays(kEveryDay);
        sunset.LoadSun({-1830, SolarEvent::Set});
        QCOMPARE(ticked(sunset), QString("xxxxxxx"));
        QCOMPARE(sunset.GroupBox4->SunChoice->currentText(), QString("at sunset"));
        // -1830 s is 30 min 30 s before the event. It is shown with the true minus sign U+2212.
        QCOMPARE(sunset.GroupBox4->SunOffset->text(), QString("\u22120:30:30"));
        sunset.Button1Click();
        QCOMPARE(sunset.ResultStart(), 0.7);
        QCOMPARE(sunset.ResultDays(), kEveryDay);
        QCOMPARE(sunset.ResultSun(), (SunTime{-1830, SolarEvent::Set}));
    }

    // Ticked days, chosen events and typed offsets as the results give them.
    void days_and_sun_from_the_fields_data() {
        // The choice indices are 0 "at the time", 1 rise, 2 set, 3 dawn, 4 dusk. All seven days
        // and no days both give 0, the value kEveryDay has.
        QTest::addColumn<QString>("days");  // Mo to Su, "x" ticked
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("offset");
        QTest::addColumn<int>("result_days");
        QTest::addColumn<int>("result_event");
        QTest::addColumn<int>("result_offset");
        QTest::newRow("weekend at dawn")
            << "-----xx" << 3 << "" << 0x60 << int(SolarEvent::Dawn) << 0;
        QTest::newRow("all seven: every day")
            << "xxxxxxx" << 1 << "+0:15:00" << 0 << int(SolarEvent::Rise) << 900;
        // An offset with a single colon reads as hours and minutes: "0:45" is 2700 s.
        QTest::newRow("none: every day")
            << "-------" << 4 << "0:45" << 0 << int(SolarEvent::Dusk) << 2700;
        // 1 h 15 min 30 s is 4530 s. The true minus and the hyphen minus in the next row both make
        // it negative.
        QTest::newRow("true minus")
            << "x-x-x--" << 2 << "\u22121:15:30" << 0x15 << int(SolarEvent::Set) << -4530;
        // Days x-x-x-- set bits 0, 2 and 4, giving 0x15.
        QTest::newRow("hyphen minus")
            << "x------" << 2 << "-0:30" << 0x01 << int(SolarEvent::Set) << -1800;
        QTest::newRow("unfinished offset reads 0")
            << "xxxxxxx" << 2 << "-1:" << 0 << int(SolarEvent::Set) << 0;
        // With "at the time" the typed offset is ignored and the event is None, but the ticked
        // days are kept.
        QTest::newRow("at the time: no offset")
            << "xxxxx--" << 0 << "-0:30" << 0x1F << int(SolarEvent::None) << 0;
    }
    void days_and_sun_from_the_fields() {
        QFETCH(QString, days);
        QFETCH(int, choice);
        QFETCH(QString, offset);
        QFETCH(int, result_days);
        QFETCH(int, result_event);
        QFETCH(int, result_offset);
        TlxTimeDlg dialog(nullptr, clock_);
        dialog.LoadStart(0.5);
        DaysSunGroup& group = *dialog.GroupBox4;
        for (int day = 0; day < kWeekdayCount; ++day) {
            group.DayBoxes[static_cast<size_t>(day)]->setChecked(days[day] == 'x');
        }
        group.SunChoice->setCurrentIndex(choice);
        group.SunOffset->setText(offset);
        dialog.Button1Click();
        QCOMPARE(int(dialog.ResultDays()), result_days);
        QCOMPARE(int(dialog.ResultSun().event), result_event);
        QCOMPARE(dialog.ResultSun().offset_seconds, result_offset);
        // The start keeps its time of day, 0.5, whatever the group holds.
        QCOMPARE(dialog.ResultStart(), 0.5);
    }

    // A sun entry stays a time of day whatever its unused time fields hold; an offset, a date or
    // the "Simple Mode" page drops the days and the event.
    void sun_entries_stay_times_of_day_and_other_starts_drop_days_and_sun() {
        // A sun entry whose start is no time of day (a file written by hand) loads as one.
        TlxTimeDlg offset(nullptr, clock_);
        // An offset start loaded with a sun event switches to an exact time with the group
        // enabled. The result is a time of day in (0, 1].
        offset.LoadStart(-5);
        offset.LoadSun({0, SolarEvent::Dusk});
        QVERIFY(offset.RadioButton5->isChecked());
        QVERIFY(offset.GroupBox4->isEnabled());
        offset.Button1Click();
        QCOMPARE(offset.ResultSun(), (SunTime{0, SolarEvent::Dusk}));
        QVERIFY(offset.ResultStart() > 0 && offset.ResultStart() <= 1);

        TlxTimeDlg midnight(nullptr, clock_);
        midnight.LoadStart(0.5);
        midnight.LoadSun({0, SolarEvent::Rise});
        SetFields(midnight, 5, {0, 0, 0, 0});
        midnight.Button1Click();
        // Midnight with a sun event returns 1.0, because 0.0 would read as an offset.
        QCOMPARE(midnight.ResultStart(), 1.0);
        QCOMPARE(midnight.ResultSun(), (SunTime{0, SolarEvent::Rise}));

        // how 0 picks an offset, 1 ticks "use day" and 2 shows Simple Mode. Each of them drops the
        // days to every day and clears the event.
        for (int how = 0; how < 3; ++how) {
            TlxTimeDlg dialog(nullptr, clock_);
            dialog.LoadStart(0.5);
            dialog.LoadDays(0x1F);
            dialog.LoadSun({60, SolarEvent::Dusk});
            if (how == 0) dialog.RadioButton4->setChecked(true);
            if (how == 1) dialog.CheckBox1->setChecked(true);
            if (how == 2) dialog.PageControl1->setCurrentWidget(dialog.TabSheet1);
            dialog.Button1Click();
            QCOMPARE(dialog.ResultDays(), kEveryDay);
            QVERIFY(!dialog.ResultSun().IsSet());
        }
    }

    void tab_order_on_the_advanced_page() {
        TlxTimeDlg dialog(nullptr, clock_);
        // An interval of 5 chooses "repeat", so the interval fields are enabled when the Tab order
        // is walked.
        dialog.LoadInterval(5);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        const auto tab = [] {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            return QApplication::focusWidget();
        };
        // The focus starts on the seconds (SpinEdit[7]), so the first Tab reaches the milliseconds
        // and the next one the repeat buttons.
        QCOMPARE(tab(), dialog.SpinEdit[8]->Edit());
        // The radio buttons of a group share one stop; the arrow keys move between them.
        QWidget* radio = tab();
        QVERIFY(radio == dialog.RadioButton1 || radio == dialog.RadioButton2);
        // After the single stop for the radio group, Tab goes on to the interval hours.
        QCOMPARE(tab(), dialog.SpinEdit[9]->Edit());
    }
};

QTEST_MAIN(TimeDialogTest)
#include "time_dialog_test.moc"
