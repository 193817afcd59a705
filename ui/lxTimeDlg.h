#pragma once

#include <QDialog>
#include <array>

#include "platform/local_clock.h"
#include "scheduling/pattern.h"
#include "scheduling/sun_time.h"
#include "scheduling/weekdays.h"

class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

namespace lexaro {

class DaysSunGroup;
class SpinField;

// The modal dialog that edits an entry's start, repeat interval and iteration limit, and for a
// time of day its weekdays and solar event. Load the values, show it, and after OK read the
// results. "Simple Mode" edits only an offset and clears the repeat on OK; "Advanced Mode" edits
// an offset, a time of day (with its days and sun event) or a date-time, and the repeat. Nothing
// is validated: every combination of field values is converted.
class TlxTimeDlg : public QDialog {
    Q_OBJECT

  public:
    explicit TlxTimeDlg(QWidget* parent = nullptr, const LocalClock& clock = SystemLocalClock());
    ~TlxTimeDlg() override;

    void LoadStart(StartValue v);
    void LoadInterval(double seconds);
    void LoadIterations(std::int32_t n);
    // After LoadStart: the weekdays and the solar event of a time of day.
    void LoadDays(WeekdaySet days);
    void LoadSun(SunTime sun);
    // Whether the program has a place for solar events; without one they cannot be chosen.
    void SetPlaceKnown(bool known);

    StartValue ResultStart() const { return ResultStart_; }
    double ResultInterval() const { return ResultInterval_; }
    std::int32_t ResultIterations() const { return ResultIterations_; }
    // Every day and no event unless a time of day was confirmed.
    WeekdaySet ResultDays() const { return ResultDays_; }
    SunTime ResultSun() const { return ResultSun_; }

    // The controls, under their form names.
    QTabWidget* PageControl1;
    QWidget* TabSheet1;  // "Simple Mode"
    QWidget* TabSheet2;  // "Advanced Mode"
    QPushButton* Button1;
    QPushButton* Button2;
    QGroupBox* GroupBox3;
    QGroupBox* GroupBox1;
    QGroupBox* GroupBox2;
    QRadioButton* RadioButton4;
    QRadioButton* RadioButton5;
    QCheckBox* CheckBox1;
    QLabel* Label1;
    QDateEdit* DateTimePicker2;
    QToolButton* SpeedButton1;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QLabel* Label15;
    // "Days and sun", between "Start Time" and "Repeat".
    DaysSunGroup* GroupBox4;
    // SpinEdit[1] to SpinEdit[13]; SpinEdit[0] is unused so that the numbers read as on the form.
    std::array<SpinField*, 14> SpinEdit{};

    // The handlers, public so that a caller can run them as the controls would.
    // OK (Button1): takes the values of the page shown and closes the dialog.
    void Button1Click();
    // "Now" (SpeedButton1): the start fields take the date and time now.
    void SpeedButton1Click();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void BuildSimplePage();
    void BuildStartGroup();
    void BuildDaysSunGroup();
    void BuildRepeatGroup();
    void SetTabOrder();
    void AddTimeRow(int first, QWidget* group, int left, int label_top, int height, bool exit_rule);

    // A time field changed: minutes, seconds and milliseconds run round past their ends.
    void SpinEditChange(SpinField* field);
    // A time field left empty: it reads 0.
    void SpinEdit5Exit(SpinField* field);
    // The repeat count (SpinEdit13) changed: "endless loop" shows at 0.
    void SpinEdit13Change();
    // "Start after": no day can be used.
    void RadioButton4Click();
    // "Start at exact date time": "Use Day" can be ticked.
    void RadioButton5Click();
    // "Use Day" (CheckBox1): the day field and "Now" are usable exactly while it is ticked.
    void CheckBox1Click();
    // "repeat" (RadioButton2): the interval and count fields are usable exactly while chosen.
    void RadioButton2Click();
    // Days and sun apply to a time of day only; a time taken from the sun leaves the start's
    // own time fields unused.
    void EnableDaysSun();
    // OK on a time of day: its days and sun event become results.
    void ConfirmDaysSun();

    // Writes hours, minutes, seconds and milliseconds into four fields from the first one on.
    void WriteTime(int first_field, const TimeParts& parts);
    // hours x 3600 + minutes x 60 + seconds + milliseconds x 0.001 of four fields.
    long double ReadSeconds(int first_field) const;
    void ShowDay(DateTime v);

    const LocalClock& clock_;
    StartValue ResultStart_ = 0;
    double ResultInterval_ = 0;
    std::int32_t ResultIterations_ = 0;
    WeekdaySet ResultDays_ = kEveryDay;
    SunTime ResultSun_;
};

}  // namespace lexaro
