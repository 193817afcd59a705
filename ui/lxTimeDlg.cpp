/*
 * Builds and drives the "Enter a Time" dialog: a start as an offset or as a time of day with an
 * optional date, weekdays or a sun time, and a repeat interval with an iteration count. Widgets
 * sit at fixed pixel positions, and SpinEdit holds the numeric fields by index: 1-4 on the simple
 * page, 5-8 the start time, 9-12 the repeat interval, 13 the iterations. The Load calls fill the
 * dialog from an entry's values; Button1Click reads the page on view back into the Result fields
 * and accepts. EnableDaysSun recomputes what is enabled after each radio button or check box
 * change.
 */
#include "ui/lxTimeDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <cmath>

#include "ui/DaysSunGroup.h"
#include "ui/SpinField.h"
#include "ui/TimeFields.h"

namespace lexaro {
namespace {

// The four time fields of a group: hours, minutes, seconds, milliseconds.
struct TimeFieldSpec {
    // minimum and maximum bound the value, increment is the arrow step, max_length the characters
    // typed, left the offset within the row and width the field's width.
    int minimum, maximum, increment, max_length, left, width;
    const char* label;
};
// "Days and sun" sits below "Start Time"; "Repeat", the page and the buttons move down by its
// height and the gap between groups, and the dialog grows by as much.
constexpr int kGroupGap = 7;
// 8 + 97 is the top and height of "Start Time", so "Days and sun" starts at 112; "Repeat" at 112 +
// kGrowth is that same top moved down by the new group.
constexpr int kDaysSunTop = 8 + 97 + kGroupGap;
constexpr int kGrowth = DaysSunGroup::kHeight + kGroupGap;

// For minutes, seconds and milliseconds the bounds lie one past the usable values so
// SpinEditChange can wrap them (-1 becomes 59); hours, 0 to 8760, have no wrap.
constexpr TimeFieldSpec kTimeFields[4] = {
    {0, 8760, 1, 5, 0, 57, "Hours"},
    {-1, 60, 1, 3, 64, 49, "Minutes"},
    {-1, 60, 1, 3, 120, 49, "Seconds"},
    {-1, 1000, 50, 4, 177, 64, "Milliseconds"},
};

// A date picker whose day is chosen from its calendar only, never typed.
class DatePicker : public QDateEdit {
  public:
    explicit DatePicker(QWidget* parent) : QDateEdit(parent) {
        setCalendarPopup(true);
        setDisplayFormat(QLocale::system().dateFormat(QLocale::ShortFormat));
        // With a read-only line edit the day can only be picked from the calendar popup.
        lineEdit()->setReadOnly(true);
    }
};

QLabel* PlaceLabel(const QString& text, QWidget* parent, int left, int top) {
    auto* label = new QLabel(text, parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

template <class Button>
Button* PlaceButton(const QString& text, QWidget* parent, int left, int top, int width,
                    int height) {
    auto* button = new Button(parent);
    button->setText(text);
    button->setGeometry(left, top, width, height);
    return button;
}

}  // namespace

TlxTimeDlg::TlxTimeDlg(QWidget* parent, const LocalClock& clock) : QDialog(parent), clock_(clock) {
    setObjectName("lxTimeDlg");
    setWindowTitle("Enter a Time ");
    QFont dialog_font = font();
    dialog_font.setPixelSize(11);
    setFont(dialog_font);
    // The fixed size grows by kGrowth so the days-and-sun group fits without moving anything off
    // the dialog.
    setFixedSize(444, 305 + kGrowth);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    PageControl1->setGeometry(0, 0, 444, 257 + kGrowth);
    PageControl1->setDocumentMode(true);
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName("TabSheet1");
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName("TabSheet2");
    PageControl1->addTab(TabSheet1, "Simple Mode");
    PageControl1->addTab(TabSheet2, "Advanced Mode");

    // The buttons sit below the tab page, whose bottom is 257 + kGrowth.
    Button1 = PlaceButton<QPushButton>("OK", this, 272, 273 + kGrowth, 75, 25);
    Button1->setObjectName("Button1");
    Button1->setDefault(true);
    Button2 = PlaceButton<QPushButton>("Cancel", this, 360, 273 + kGrowth, 75, 25);
    Button2->setObjectName("Button2");
    connect(Button1, &QPushButton::clicked, this, &TlxTimeDlg::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    // Order matters: SetTabOrder needs every field and GroupBox4, and EnableDaysSun needs
    // GroupBox4 and fields 5-8.
    BuildSimplePage();
    BuildStartGroup();
    BuildDaysSunGroup();
    BuildRepeatGroup();
    SetTabOrder();
    EnableDaysSun();

    // The initial state: "Advanced Mode", an offset, no repeat, "Use Day" unchecked but enabled,
    // every field enabled.
    PageControl1->setCurrentWidget(TabSheet2);
    // The date picker starts on today's date until LoadStart shows another.
    ShowDay(clock_.Now());
}

TlxTimeDlg::~TlxTimeDlg() {
    // The fields lose the focus while the widget base destroys them; their exit rules must not
    // reach this dialog then.
    for (SpinField* field : SpinEdit) {
        // The null check skips slots never filled; slot 0 is not set by AddTimeRow or
        // BuildRepeatGroup.
        if (field != nullptr) field->disconnect(this);
    }
}

// Hours, minutes, seconds and milliseconds with their labels above them. Every field confirms on
// Enter; minutes, seconds and milliseconds wrap, and with the exit rule an empty field becomes 0.
void TlxTimeDlg::AddTimeRow(int first, QWidget* group, int left, int label_top, int height,
                            bool exit_rule) {
    for (int i = 0; i < 4; ++i) {
        const TimeFieldSpec& field_def = kTimeFields[i];
        PlaceLabel(field_def.label, group, left + field_def.left, label_top);
        auto* field = new SpinField(field_def.minimum, field_def.maximum, field_def.increment,
                                    field_def.max_length, group);
        // first + i numbers the fields, so first 5 gives SpinEdit5 to SpinEdit8 and the same index
        // in SpinEdit.
        field->setObjectName(QString("SpinEdit%1").arg(first + i));
        field->setGeometry(left + field_def.left, label_top + 16, field_def.width, height);
        SpinEdit[static_cast<size_t>(first + i)] = field;
        connect(field, &SpinField::EnterPressed, this, &TlxTimeDlg::Button1Click);
        // Only i > 0 wraps: hours, the first field, has no Changed rule.
        if (i > 0)
            connect(field, &SpinField::Changed, this, [this, field] { SpinEditChange(field); });
        if (exit_rule)
            connect(field, &SpinField::Exited, this, [this, field] { SpinEdit5Exit(field); });
    }
}

void TlxTimeDlg::BuildSimplePage() {
    GroupBox3 = new QGroupBox("Program start offset", TabSheet1);
    GroupBox3->setObjectName("GroupBox3");
    GroupBox3->setGeometry(8, 8, 425, 97);
    // The "Simple Mode" fields have no rule for an empty text.
    AddTimeRow(1, GroupBox3, 96, 32, 19, false);
}

void TlxTimeDlg::BuildStartGroup() {
    GroupBox1 = new QGroupBox("Start Time", TabSheet2);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(8, 8, 425, 97);
    RadioButton4 = PlaceButton<QRadioButton>("Program start offset", GroupBox1, 16, 24, 153, 17);
    RadioButton4->setObjectName("RadioButton4");
    RadioButton5 =
        PlaceButton<QRadioButton>("Start at exact date time", GroupBox1, 16, 48, 153, 17);
    RadioButton5->setObjectName("RadioButton5");
    CheckBox1 = PlaceButton<QCheckBox>("Use Day", GroupBox1, 28, 67, 97, 17);
    CheckBox1->setObjectName("CheckBox1");
    Label1 = PlaceLabel("Day", GroupBox1, 168, 67);
    Label1->setObjectName("Label1");
    DateTimePicker2 = new DatePicker(GroupBox1);
    DateTimePicker2->setObjectName("DateTimePicker2");
    DateTimePicker2->setGeometry(200, 63, 121, 21);
    SpeedButton1 = PlaceButton<QToolButton>("Now", GroupBox1, 352, 64, 57, 20);
    SpeedButton1->setObjectName("SpeedButton1");
    // A raised button, so it reads as one.
    SpeedButton1->setAutoRaise(false);
    SpeedButton1->setToolTip("Today's date, or the time now");
    // The dialog opens with the start set as an offset.
    RadioButton4->setChecked(true);

    // toggled fires on both checking and unchecking; reacting only when on runs exactly one
    // handler per change of choice.
    connect(RadioButton4, &QRadioButton::toggled, this, [this](bool on) {
        if (on) RadioButton4Click();
    });
    connect(RadioButton5, &QRadioButton::toggled, this, [this](bool on) {
        if (on) RadioButton5Click();
    });
    connect(CheckBox1, &QCheckBox::toggled, this, &TlxTimeDlg::CheckBox1Click);
    connect(SpeedButton1, &QToolButton::clicked, this, &TlxTimeDlg::SpeedButton1Click);

    // Fields 5 to 8, with the exit rule that turns an empty field into 0.
    AddTimeRow(5, GroupBox1, 168, 16, 22, true);
}

void TlxTimeDlg::BuildDaysSunGroup() {
    GroupBox4 = new DaysSunGroup(TabSheet2);
    GroupBox4->setGeometry(8, kDaysSunTop, 425, DaysSunGroup::kHeight);
    connect(GroupBox4, &DaysSunGroup::SunChoiceChanged, this, &TlxTimeDlg::EnableDaysSun);
}

void TlxTimeDlg::BuildRepeatGroup() {
    GroupBox2 = new QGroupBox("Repeat", TabSheet2);
    GroupBox2->setObjectName("GroupBox2");
    GroupBox2->setGeometry(7, 112 + kGrowth, 426, 113);
    RadioButton1 = PlaceButton<QRadioButton>("Do not repeat", GroupBox2, 24, 24, 113, 17);
    RadioButton1->setObjectName("RadioButton1");
    RadioButton2 = PlaceButton<QRadioButton>("repeat", GroupBox2, 24, 48, 113, 17);
    RadioButton2->setObjectName("RadioButton2");
    RadioButton1->setChecked(true);
    connect(RadioButton2, &QRadioButton::toggled, this, &TlxTimeDlg::RadioButton2Click);

    // Fields 9 to 12, the repeat interval.
    AddTimeRow(9, GroupBox2, 168, 16, 22, true);

    PlaceLabel("Iterations", GroupBox2, 168, 64);
    // 0 to 99999 iterations; 0 shows the "endless loop" label through SpinEdit13Change.
    auto* iterations = new SpinField(0, 99999, 1, 5, GroupBox2);
    iterations->setObjectName("SpinEdit13");
    iterations->setGeometry(168, 80, 57, 22);
    SpinEdit[13] = iterations;
    connect(iterations, &SpinField::EnterPressed, this, &TlxTimeDlg::Button1Click);
    connect(iterations, &SpinField::Changed, this, &TlxTimeDlg::SpinEdit13Change);
    connect(iterations, &SpinField::Exited, this,
            [this, iterations] { SpinEdit5Exit(iterations); });
    Label15 = PlaceLabel("endless loop", GroupBox2, 232, 84);
    Label15->setObjectName("Label15");
}

void TlxTimeDlg::SetTabOrder() {
    const auto& days = GroupBox4->DayBoxes;
    QWidget* chain[] = {PageControl1,
                        SpinEdit[1],
                        SpinEdit[2],
                        SpinEdit[3],
                        SpinEdit[4],
                        DateTimePicker2,
                        RadioButton4,
                        RadioButton5,
                        CheckBox1,
                        SpinEdit[5],
                        SpinEdit[6],
                        SpinEdit[7],
                        SpinEdit[8],
                        days[0],
                        days[1],
                        days[2],
                        days[3],
                        days[4],
                        days[5],
                        days[6],
                        GroupBox4->SunChoice,
                        GroupBox4->SunOffset,
                        RadioButton1,
                        RadioButton2,
                        SpinEdit[9],
                        SpinEdit[10],
                        SpinEdit[11],
                        SpinEdit[12],
                        SpinEdit[13],
                        Button1,
                        Button2};
    // Each widget is linked to the next, so Tab follows the array from the tabs to Cancel.
    for (size_t i = 0; i + 1 < std::size(chain); ++i) setTabOrder(chain[i], chain[i + 1]);
}

void TlxTimeDlg::showEvent(QShowEvent* event) {
    // Centred on the window it was opened from.
    if (QWidget* host = parentWidget()) {
        const QRect frame = host->window()->frameGeometry();
        // Centres the dialog's frame on the frame of the host's top-level window.
        move(frame.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    }
    QDialog::showEvent(event);
    // Focus goes to the seconds field of the visible page: 3 on "Simple Mode", 7 on "Advanced
    // Mode".
    SpinField* seconds = PageControl1->currentWidget() == TabSheet1 ? SpinEdit[3] : SpinEdit[7];
    if (seconds->isEnabled()) {
        seconds->setFocus();
        seconds->Edit()->selectAll();
    } else {
        // A time taken from the sun: its choice is what there is to change.
        GroupBox4->SunChoice->setFocus();
    }
}

void TlxTimeDlg::ShowDay(DateTime v) {
    DateTimePicker2->setDate(DayOf(v));
}

void TlxTimeDlg::WriteTime(int first_field, const TimeParts& parts) {
    SpinEdit[static_cast<size_t>(first_field)]->SetValue(parts.hours);
    SpinEdit[static_cast<size_t>(first_field + 1)]->SetValue(parts.minutes);
    SpinEdit[static_cast<size_t>(first_field + 2)]->SetValue(parts.seconds);
    SpinEdit[static_cast<size_t>(first_field + 3)]->SetValue(parts.milliseconds);
}

long double TlxTimeDlg::ReadSeconds(int first_field) const {
    const auto value = [&](int i) {
        return SpinEdit[static_cast<size_t>(first_field + i)]->Value();
    };
    // The four fields from first_field on, hours first, are joined into one value in seconds.
    return JoinSecondsExtended(value(0), value(1), value(2), value(3));
}

void TlxTimeDlg::LoadStart(StartValue v) {
    TimeParts parts;
    // A start above 0 is a time: above 1 it carries a date, from 0 to 1 it is a time of day only;
    // 0 or below is an offset of -v seconds (v = -90 gives an offset of 90 seconds).
    if (v > 0) {
        parts = SplitTimeOfDay(v);
        RadioButton5->setChecked(true);
        PageControl1->setCurrentWidget(TabSheet2);
        CheckBox1->setEnabled(true);
        if (v > 1) {
            CheckBox1->setChecked(true);
            DateTimePicker2->setEnabled(true);
            ShowDay(v);
        } else {
            CheckBox1->setChecked(false);
            DateTimePicker2->setEnabled(false);
            ShowDay(clock_.Now());
        }
    } else {
        parts = SplitSeconds(-v);
        RadioButton4->setChecked(true);
        CheckBox1->setEnabled(false);
        ShowDay(clock_.Now());
        DateTimePicker2->setEnabled(false);
    }
    parts = CarryMilliseconds(parts);
    WriteTime(1, parts);
    // Both the simple row and the start row get the same time, whichever page is shown.
    WriteTime(5, parts);
    // setChecked on a button already in that state emits no toggled, so the enabled states are
    // recomputed here rather than left to the handlers.
    EnableDaysSun();
}

void TlxTimeDlg::LoadDays(WeekdaySet days) {
    GroupBox4->LoadDays(days);
}

void TlxTimeDlg::SetPlaceKnown(bool known) {
    GroupBox4->SetPlaceKnown(known);
}

void TlxTimeDlg::LoadSun(SunTime sun) {
    if (sun.IsSet()) {
        // It fires daily whatever its start holds: shown, and confirmed, as a time of day.
        PageControl1->setCurrentWidget(TabSheet2);
        // A sun time is shown as a time of day without a date.
        RadioButton5->setChecked(true);
        CheckBox1->setChecked(false);
    }
    GroupBox4->LoadSun(sun);
    EnableDaysSun();
}

void TlxTimeDlg::LoadInterval(double seconds) {
    if (seconds > 0) {
        PageControl1->setCurrentWidget(TabSheet2);
        RadioButton2->setChecked(true);
        WriteTime(9, CarryMilliseconds(SplitSeconds(seconds)));
    } else {
        RadioButton1->setChecked(true);
        WriteTime(9, TimeParts{});
    }
    // Called directly because RadioButton1 has no handler and toggled does not fire when the
    // choice is unchanged.
    RadioButton2Click();
}

void TlxTimeDlg::LoadIterations(std::int32_t n) {
    ResultIterations_ = n;
    SpinEdit[13]->SetValue(n);
}

void TlxTimeDlg::Button1Click() {
    const bool simple = PageControl1->currentWidget() == TabSheet1;
    // Every day and no sun are the defaults; only a time-of-day start with GroupBox4 enabled
    // replaces them.
    ResultDays_ = kEveryDay;
    ResultSun_ = {};
    if (simple) {
        // The simple page always gives an offset, stored negative, with no repeat.
        ResultStart_ = static_cast<double>(-ReadSeconds(1));
        ResultInterval_ = 0;
        ResultIterations_ = 0;
    } else {
        const long double t = ReadSeconds(5);
        if (RadioButton4->isChecked()) {
            ResultStart_ = static_cast<double>(-t);
        } else {
            const auto d = static_cast<double>(t * kOneSecondExtended);
            // With "Use Day" the chosen date's day number is added, giving a value above 1, which
            // LoadStart reads back as a dated start.
            ResultStart_ = CheckBox1->isChecked() ? d + DayNumber(DateTimePicker2->date()) : d;
            // GroupBox4 is enabled only for a time of day without a date, as EnableDaysSun sets
            // it.
            if (GroupBox4->isEnabled()) ConfirmDaysSun();
        }
        // "Do not repeat" gives interval 0; the iteration count is read either way.
        ResultInterval_ = RadioButton1->isChecked() ? 0.0 : static_cast<double>(ReadSeconds(9));
        ResultIterations_ = SpinEdit[13]->Value();
    }
    accept();
}

void TlxTimeDlg::SpeedButton1Click() {
    LoadStart(clock_.Now());
}

// Minutes and seconds run round from 60 to 0 and from -1 to 59, milliseconds from 1000 to 0
// and from -1 to 999.
void TlxTimeDlg::SpinEditChange(SpinField* field) {
    if (field->IsEmpty()) return;
    // Example for seconds (-1 to 60): 60 becomes 0 and -1 becomes 59; after the first rule the
    // value is 0, so the second one does not also fire.
    if (field->Value() == field->Maximum()) field->SetValue(field->Minimum() + 1);
    if (field->Value() == field->Minimum()) field->SetValue(field->Maximum() - 1);
}

void TlxTimeDlg::SpinEdit5Exit(SpinField* field) {
    // An emptied field reads as 0 when the focus leaves it.
    if (field->IsEmpty()) field->SetValue(0);
}

void TlxTimeDlg::SpinEdit13Change() {
    Label15->setVisible(SpinEdit[13]->Value() == 0);
}

void TlxTimeDlg::RadioButton4Click() {
    // An offset has no date, so "Use Day" is cleared and disabled.
    CheckBox1->setEnabled(false);
    CheckBox1->setChecked(false);
    EnableDaysSun();
}

void TlxTimeDlg::RadioButton5Click() {
    CheckBox1->setEnabled(true);
    EnableDaysSun();
}

void TlxTimeDlg::CheckBox1Click() {
    DateTimePicker2->setEnabled(CheckBox1->isChecked());
    // "Now" is usable only while "Use Day" is checked.
    SpeedButton1->setEnabled(CheckBox1->isChecked());
    EnableDaysSun();
}

void TlxTimeDlg::EnableDaysSun() {
    // Days and sun apply only to a time of day: exact date time chosen and "Use Day" unchecked.
    const bool time_of_day = RadioButton5->isChecked() && !CheckBox1->isChecked();
    GroupBox4->setEnabled(time_of_day);
    // When that time follows the sun the start fields 5-8 are disabled, since the sun gives the
    // time.
    const bool own_time = !(time_of_day && GroupBox4->FollowsSun());
    for (int i = 5; i <= 8; ++i) SpinEdit[static_cast<size_t>(i)]->setEnabled(own_time);
}

void TlxTimeDlg::ConfirmDaysSun() {
    ResultDays_ = GroupBox4->Days();
    ResultSun_ = GroupBox4->Sun();
    // A sun entry is a time of day whatever its fields hold: its time in the file is only what
    // a reader without solar events uses, and the file's writer sets it.
    if (ResultSun_.IsSet() && !(ResultStart_ > 0 && ResultStart_ <= 1)) ResultStart_ = 1;
}

void TlxTimeDlg::RadioButton2Click() {
    const bool repeat = RadioButton2->isChecked();
    // Fields 9 to 13, interval and iterations, are usable only while "repeat" is chosen.
    for (int i = 9; i <= 13; ++i) SpinEdit[static_cast<size_t>(i)]->setEnabled(repeat);
}

}  // namespace lexaro
