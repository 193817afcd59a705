// The program grid: what its cells show, the editing commands and keys, and the row strips.
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTest>
#include <algorithm>

#include "scheduling/tTProg.h"
#include "tests/support/virtual_time.h"
#include "ui/DaysSunGroup.h"
#include "ui/FormControls.h"
#include "ui/GridCells.h"
#include "ui/ProgramGrid.h"
#include "ui/SpinField.h"
#include "ui/image_list.h"
#include "ui/lxTimeDlg.h"

using namespace lexaro;

namespace {

// The virtual clock starts at this fixed moment, so every test sees the same "now". init builds a
// fresh platform from it.
constexpr DateTime kNow = 46373.5;

// The texts of a cell read from left to right, as the eye reads them.
QString Joined(CellContent content) {
    // Sorting by x makes the joined text independent of the order in which the cell function emits
    // its parts. The date test relies on this: its date text is texts[1], yet it stands at the
    // left, so it is joined first.
    std::sort(content.texts.begin(), content.texts.end(),
              [](const CellText& a, const CellText& b) { return a.x < b.x; });
    QString joined;
    for (const CellText& t : content.texts) joined += t.text;
    return joined;
}

// Stands in for the main window. It supplies the start and pattern that AddEntry uses, counts the
// dialogs run through it, and records whether the keyboard was off while one ran.
class FakeWindow : public ProgramGridHost {
  public:
    TimeParts new_start;
    PatternWord new_pattern = PatternKeepAll;
    int dialogs = 0;
    bool keyboard_off = false;

    TimeParts NewStart() const override { return new_start; }
    PatternWord NewPattern() const override { return new_pattern; }
    // keyboard_off is true only while dialog() runs. The edit test reads it from inside the dialog
    // runner to show that the dialog runs within WithKeyboardOff.
    void WithKeyboardOff(const std::function<void()>& dialog) override {
        ++dialogs;
        keyboard_off = true;
        dialog();
        keyboard_off = false;
    }
};

// Four solid colours for the relay values, so a painted strip can be read back.
const QColor kValueColors[4] = {Qt::darkRed, Qt::red, Qt::gray, Qt::yellow};

// One solid 16×16 image per relay action, in the order of kValueColors. A pixel read from the
// painted strip can therefore be compared with kValueColors[raToggle] or
// kValueColors[raUnchanged].
ImageList SolidRelayImages() {
    ImageList list(16, 16);
    for (const QColor& c : kValueColors) {
        QPixmap image(16, 16);
        image.fill(c);
        list.Add(image);
    }
    return list;
}

}  // namespace

class ProgramGridTest : public QObject {
    Q_OBJECT

  private:
    // Rebuilt in init for each test. The program is built on this platform's timer.
    std::unique_ptr<VirtualTimerPlatform> platform_;
    std::unique_ptr<TlxProgram> program_;
    // Kept as a member and reset by assignment in init, so its counters and fields start clean for
    // each test.
    FakeWindow window_;
    std::unique_ptr<QScrollArea> box_;
    // Owned by box_ once setWidget has run, so it is deleted with the scroll area and never by the
    // test.
    TProgramGrid* grid_ = nullptr;
    // The grid holds a pointer to this list, so it is a member that outlives every grid.
    ImageList relay_images_ = SolidRelayImages();

    // A program with entries of these starts, in this row order.
    void Fill(std::initializer_list<double> starts) {
        // Entries are appended in the given order without sorting, so callers pass starts already
        // in the order the grid keeps. ShowLoadedProject then makes the grid pick up the rows.
        for (double start : starts) program_->Append().Start.store(start);
        grid_->ShowLoadedProject();
    }
    std::vector<double> Starts() const {
        std::vector<double> starts;
        for (int r = 0; r < program_->EntryCount(); ++r) {
            starts.push_back(program_->Entry(r).Start);
        }
        return starts;
    }
    // Reads the program entry at the grid's row, which relies on the grid row and the program
    // index being the same number.
    double SelectedStart() const { return program_->Entry(grid_->Row()).Start; }
    QPoint StripCell(int row, int relay) const {
        // Column 3 is the relay strip, 16 pixels per relay. The point is the centre of one relay's
        // image; relay 2 lands 40 pixels right and 8 pixels down from the cell's corner.
        return grid_->CellRect(3, row).topLeft() + QPoint(relay * 16 + 8, 8);
    }
    // A double-click as the platform delivers it: press, release, press, release, which Qt
    // turns into press, release, double-click, release for the widget.
    void DoubleClick(QPoint grid_pos) {
        // The click goes to the box's window at the grid point mapped into box coordinates, so Qt
        // itself synthesises the double-click event rather than the test sending one straight to
        // the grid.
        QTest::mouseDClick(box_->windowHandle(), Qt::LeftButton, {},
                           grid_->mapTo(box_.get(), grid_pos));
    }

  private slots:
    void init() {
        // A fresh platform and program for every test, so no entries or time carry over between
        // tests.
        platform_ = std::make_unique<VirtualTimerPlatform>(kNow);
        program_ = std::make_unique<TlxProgram>(*platform_);
        window_ = FakeWindow{};
        box_ = std::make_unique<QScrollArea>();
        // A fixed size, so cell rectangles and pixel positions are the same on every run.
        box_->resize(441, 286);
        grid_ = new TProgramGrid;
        grid_->SetProgram(program_.get());
        grid_->SetHost(&window_);
        grid_->SetImageLists(&relay_images_, nullptr);
        // 128 pixels holds eight relay images of 16 pixels each, as StripCell assumes.
        grid_->SetColumnWidth(3, 128);
        // Done last, after the grid has its program, host and images, since the box then owns the
        // grid.
        box_->setWidget(grid_);
    }
    void cleanup() {
        // The box goes first, which deletes the grid. The grid therefore never outlives the
        // program it points at.
        box_.reset();
        program_.reset();
    }

    // Expected texts for a duration. 3725.5 s is 1 h 2 min 5.5 s, giving "1:02:05.500". 100000 s
    // is 27 h 46 min 40 s, so the hours do not wrap at a day. 0.0625 s is 62.5 ms, which rounds to
    // the even 62. 1.9996 s is 1999.6 ms, which rounds to 2000 and carries into "02.000".
    void duration_texts_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("5.25 s") << 5.25 << "05.250";
        QTest::newRow("65 s shows the minutes") << 65.0 << "01:05.000";
        QTest::newRow("3725.5 s shows the hours") << 3725.5 << "1:02:05.500";
        QTest::newRow("3600 s shows zero minutes") << 3600.0 << "1:00:00.000";
        QTest::newRow("100000 s goes past a day") << 100000.0 << "27:46:40.000";
        QTest::newRow("milliseconds round half to even") << 0.0625 << "00.062";
        QTest::newRow("1000 ms carry into the seconds") << 1.9996 << "02.000";
        QTest::newRow("offset 0") << 0.0 << "00.000";
    }

    void duration_texts() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        const GridFonts fonts(QFont("Sans", 8));
        const QRect cell = grid_->CellRect(1, 0);
        // A negative start is an offset from the run start, so the duration is passed negated; an
        // offset of 90.5 s is stored as -90.5.
        const CellContent start = StartCell(-seconds, cell, fonts, {}, {});
        QCOMPARE(Joined(start), text);
        // The clock glyph stands left of every part, and the milliseconds are maroon.
        QVERIFY(start.clock.has_value());
        for (const CellText& t : start.texts) {
            QVERIFY(start.clock->x() < t.x);
            QVERIFY(t.bold);
            QCOMPARE(t.color, t.text.startsWith('.') ? GridColors::kMaroon : QColor(Qt::black));
        }
        QVERIFY(start.right_separator);

        // The interval column uses the same text for any positive duration and shows nothing at
        // zero, and it never draws the clock glyph.
        const CellContent interval = IntervalCell(seconds, 0, grid_->CellRect(2, 0), fonts, {});
        QCOMPARE(Joined(interval), seconds > 0 ? text : QString());
        QVERIFY(!interval.clock.has_value());
    }

    void interval_texts() {
        const GridFonts fonts(QFont("Sans", 8));
        const QRect cell = grid_->CellRect(2, 0);
        // With 3 iterations the count "3×" comes first, in regular weight, then the interval.
        const CellContent repeat = IntervalCell(90, 3, cell, fonts, {});
        QCOMPARE(Joined(repeat), QString("3\u00D7") + "01:30.000");
        const auto count =
            std::find_if(repeat.texts.begin(), repeat.texts.end(),
                         [](const CellText& t) { return t.text.endsWith("\u00D7"); });
        // The count keeps a fixed inset of 3 pixels from the cell's left edge.
        QCOMPARE(count->x, cell.left() + 3);
        QVERIFY(!count->bold);
        // A zero interval hides even a nonzero count, while a zero count leaves the interval
        // alone.
        QCOMPARE(Joined(IntervalCell(0, 5, cell, fonts, {})), QString());
        QCOMPARE(Joined(IntervalCell(90, 0, cell, fonts, {})), QString("01:30.000"));
    }

    // Count and interval never overlap nor leave the cell, for any value a file can hold, in the
    // window's font; what had to be shortened is whole in the tooltip.
    void interval_cells_fit_every_value_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("iterations");
        // Extreme values: the largest int as the count, a year of seconds, and 1e15 seconds, which
        // runs far beyond any day.
        QTest::newRow("1234 x 23:59:59.500") << 86399.5 << 1234;
        QTest::newRow("5 x 1:00:00.000") << 3600.0 << 5;
        QTest::newRow("largest count, a day less 1 ms") << 86399.999 << 2147483647;
        QTest::newRow("largest count, 1 ms") << 0.001 << 2147483647;
        QTest::newRow("a year of seconds") << 31536000.5 << 99999;
        QTest::newRow("hours beyond any day") << 1e15 << 7;
        QTest::newRow("short ones stay as they were") << 90.0 << 3;
    }
    void interval_cells_fit_every_value() {
        QFETCH(double, seconds);
        QFETCH(int, iterations);
        // The window's own font, so the widths checked are the ones the user would see.
        const GridFonts fonts(FormFont(11));
        const QRect cell = grid_->CellRect(2, 0);
        const CellContent content = IntervalCell(seconds, iterations, cell, fonts, {});
        std::vector<std::pair<int, int>> spans;
        for (const CellText& t : content.texts) {
            // Each text is measured in the weight it is drawn with. QRect::right() is left + width
            // - 1, so right() + 1 is the first pixel outside the cell.
            const int width = t.bold ? fonts.BoldWidth(t.text) : fonts.RegularWidth(t.text);
            QVERIFY2(t.x >= cell.left() && t.x + width <= cell.right() + 1, qPrintable(t.text));
            spans.emplace_back(t.x, t.x + width);
        }
        // Once the spans are sorted by their start, no overlap means each span ends at or before
        // the next one begins.
        std::sort(spans.begin(), spans.end());
        for (size_t i = 1; i < spans.size(); ++i) {
            QVERIFY2(spans[i - 1].second <= spans[i].first,
                     qPrintable(Joined(content) + QString(" %1-%2 %3")
                                                      .arg(spans[i - 1].first)
                                                      .arg(spans[i - 1].second)
                                                      .arg(spans[i].first)));
        }
        const QString count = QString("%1\u00D7").arg(iterations);
        // A text counts as shortened when the full count "N×" is missing or an ellipsis appears.
        // In exactly those cases the tooltip must be set and must begin with the full count.
        const bool shortened =
            !Joined(content).contains(count) || Joined(content).contains(QChar(0x2026));
        QCOMPARE(!content.tooltip.isEmpty(), shortened);
        if (shortened) QVERIFY2(content.tooltip.startsWith(count), qPrintable(content.tooltip));
        // The 90 s × 3 row proves that a value which fits is drawn just as interval_texts expects.
        if (seconds == 90.0) QCOMPARE(Joined(content), QString("3\u00D7") + "01:30.000");
    }

    void times_of_day_and_dates_in_the_users_formats() {
        const GridFonts fonts(QFont("Sans", 8));
        // A United Kingdom English locale fixes the time and date formats that are compared below.
        const DisplayFormats english{QLocale(QLocale::English, QLocale::UnitedKingdom)};
        const QRect cell = grid_->CellRect(1, 0);
        const CellContent evening = StartCell(0.75, cell, fonts, {}, english);
        QCOMPARE(Joined(evening), QString("18:00:00"));
        QCOMPARE(evening.texts[0].color, GridColors::kDarkGreen);
        QVERIFY(!evening.clock.has_value());
        // A time of day is right-aligned so that it ends where a time with ".555" milliseconds
        // would end, 5 pixels from the cell's right edge. This keeps all times in one column edge.
        QCOMPARE(evening.texts[0].x, cell.right() + 1 - (fonts.RegularWidth("18:00:00.555") + 5));

        const CellContent date = StartCell(45444.25, cell, fonts, {}, english);
        // The date text stands at the cell's left inset; Joined puts it before the time only
        // because of its x.
        QCOMPARE(Joined(date), QString("01/06/202406:00:00"));
        QCOMPARE(date.texts[1].x, cell.left() + 3);
        // A time a hair below a whole second shows that second.
        QCOMPARE(Joined(StartCell(0.4999999999, cell, fonts, {}, english)), QString("12:00:00"));
    }

    // Weekdays stand where a date would, the time where it always is; a sun event stands in for
    // the time. All in the start column's dark green; too long to stand apart, they are joined
    // and shortened, with the whole in the tooltip.
    void weekdays_and_sun_events_in_the_start_column_data() {
        // days is a weekday bit set: 0x1F shows as "Mo–Fr" and 0x60 as "Sa,Su". event is a
        // SolarEvent, and offset is in seconds, so -1800 shows as "−0:30".
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("event");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("left");   // the text at the cell's left, or none
        QTest::addColumn<QString>("right");  // the text where times of day end
        QTest::newRow("weekdays") << 0x1F << 0 << 0 << "Mo\u2013Fr"
                                  << "06:30:00";
        QTest::newRow("weekend") << 0x60 << 0 << 0 << "Sa,Su"
                                 << "06:30:00";
        QTest::newRow("sunset half an hour early") << 0 << int(SolarEvent::Set) << -1800 << ""
                                                   << "sunset \u22120:30";
        QTest::newRow("weekdays at dusk") << 0x1F << int(SolarEvent::Dusk) << 0 << "Mo\u2013Fr"
                                          << "dusk";
    }
    void weekdays_and_sun_events_in_the_start_column() {
        QFETCH(int, days);
        QFETCH(int, event);
        QFETCH(int, offset);
        QFETCH(QString, left);
        QFETCH(QString, right);
        const GridFonts fonts(QFont("Sans", 8));
        const DisplayFormats english{QLocale(QLocale::English, QLocale::UnitedKingdom)};
        const QRect cell = grid_->CellRect(1, 0);
        const CellContent content =
            StartCell(0.2708333333, cell, fonts, {}, english, static_cast<WeekdaySet>(days),
                      SunTime{offset, static_cast<SolarEvent>(event)});
        // Without weekdays the cell holds a single text; with them it holds two, one at each edge.
        QCOMPARE(content.texts.size(), size_t(left.isEmpty() ? 1 : 2));
        QCOMPARE(Joined(content), left + right);
        for (const CellText& text : content.texts) {
            QCOMPARE(text.color, GridColors::kDarkGreen);
            QVERIFY(!text.bold);
            // Weekdays take the left inset, and the time or sun text takes the right-aligned place
            // used by times of day.
            const int x = text.text == left
                              ? cell.left() + 3
                              : cell.right() + 1 - (fonts.RegularWidth(right + ".555") + 5);
            QCOMPARE(text.x, x);
        }
        QVERIFY(content.tooltip.isEmpty());
    }

    void long_days_and_sun_texts_are_joined_and_shortened() {
        const GridFonts fonts(QFont("Sans", 8));
        const QRect cell = grid_->CellRect(1, 0);
        // Days 0x2B are Mo, Tu, Th and Sa, and -4530 s is 1:15:30 earlier, which makes a text too
        // long to stand apart.
        const CellContent content = StartCell(0.25, cell, fonts, {}, {}, WeekdaySet{0x2B},
                                              SunTime{-4530, SolarEvent::Rise});
        const QString whole = "Mo,Tu,Th,Sa sunrise \u22121:15:30";
        QCOMPARE(content.texts.size(), size_t{1});
        QCOMPARE(content.texts[0].x, cell.left() + 3);
        QVERIFY(fonts.RegularWidth(content.texts[0].text) <= cell.width() - 5);
        // Whether the whole text fits depends on the font found on the machine, so both outcomes
        // are checked. If it is too wide, it is cut with an ellipsis to fit the cell less 5
        // pixels, and the tooltip keeps it whole.
        if (fonts.RegularWidth(whole) > cell.width() - 5) {
            QCOMPARE(content.tooltip, whole);
            QVERIFY(content.texts[0].text.endsWith(QChar(0x2026)));
        } else {
            QCOMPARE(content.texts[0].text, whole);
        }
        // Weekdays belong to a time of day: an offset shows as it always does. An event makes any
        // start daily.
        QCOMPARE(Joined(StartCell(-5, cell, fonts, {}, {}, 0x1F, {})), QString("05.000"));
        QCOMPARE(Joined(StartCell(-5, cell, fonts, {}, {}, kEveryDay, {0, SolarEvent::Set})),
                 QString("sunset"));
    }

    void row_number_of_the_current_entry_is_green_and_bold() {
        const CellContent current = RowNumberCell(4, true, grid_->CellRect(0, 4), {});
        // Row index 4 shows as "5", since numbers on screen count from one.
        QCOMPARE(current.texts[0].text, QString("5"));
        QCOMPARE(current.texts[0].color, GridColors::kGreen);
        QVERIFY(current.texts[0].bold);
        QVERIFY(!RowNumberCell(4, false, grid_->CellRect(0, 4), {}).texts[0].bold);
    }

    void height_follows_the_rows() {
        // An empty program still shows one row of 16 pixels, and each entry adds one row: 3
        // entries give 48.
        QCOMPARE(grid_->height(), 16);
        Fill({-1, -2, -3});
        QCOMPARE(grid_->RowCount(), 3);
        QCOMPARE(grid_->height(), 48);
        grid_->CutToOneRow();
        QCOMPARE(grid_->height(), 16);
    }

    void add_entry() {
        window_.new_pattern = 0x00000003;
        // With zero fields, the very first entry starts at offset 0.
        grid_->AddEntry();  // all fields 0, the first entry: offset 0
        QCOMPARE(Starts(), std::vector<double>({0.0}));
        // The fields become an offset of 1 min 30 s 500 ms, stored as -90.5. The pattern comes
        // from the window, and the interval starts at 0.
        window_.new_start = {0, 1, 30, 500};
        grid_->AddEntry();
        QCOMPARE(SelectedStart(), -90.5);
        QCOMPARE(program_->Entry(grid_->Row()).Pattern.load(), 0x00000003u);
        QCOMPARE(program_->Entry(grid_->Row()).Interval.load(), 0.0);
        window_.new_start = {0, 0, 5, 0};
        grid_->AddEntry();
        // Selected at its sorted place.
        QCOMPARE(Starts(), std::vector<double>({0.0, -5.0, -90.5}));
        QCOMPARE(grid_->Row(), 1);
        QCOMPARE(grid_->height(), 48);
        // Zero fields on a later entry copy the start of the last row.
        window_.new_start = {};
        // Zero fields copy the start of the last row, -90.5, and the copy lands after it at row 3.
        grid_->AddEntry();
        QCOMPARE(Starts(), std::vector<double>({0.0, -5.0, -90.5, -90.5}));
        QCOMPARE(grid_->Row(), 3);
    }

    void add_entry_copies_a_time_of_day() {
        Fill({-5, 0.5});
        window_.new_start = {};
        grid_->AddEntry();
        // The copied start keeps its kind: a time of day of 0.5 stays a time of day.
        QCOMPARE(SelectedStart(), 0.5);
    }

    // Up and Down with modifiers on the selected entry.
    void shift_keys_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<double>("shifted");
        // Offsets: Ctrl steps 50 ms, Shift 1 s, Alt 60 s, and Shift+Ctrl an hour, with Alt winning
        // over Ctrl. Down moves later, which is more negative, and Up clamps at the run start (0).
        // Times of day wrap around midnight: one second after 1.0 is kOneSecond.
        const int ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, alt = Qt::AltModifier;
        QTest::newRow("ctrl+down from the run start") << 0.0 << int(Qt::Key_Down) << ctrl << -0.05;
        QTest::newRow("ctrl+up stops at the run start") << -0.03 << int(Qt::Key_Up) << ctrl << 0.0;
        QTest::newRow("shift+ctrl+up") << -100.0 << int(Qt::Key_Up) << (shift | ctrl) << 0.0;
        QTest::newRow("shift+ctrl+down")
            << -100.0 << int(Qt::Key_Down) << (shift | ctrl) << -3700.0;
        QTest::newRow("shift+up") << -100.0 << int(Qt::Key_Up) << shift << -99.0;
        QTest::newRow("alt+down") << -100.0 << int(Qt::Key_Down) << alt << -160.0;
        QTest::newRow("alt with ctrl is alt") << -100.0 << int(Qt::Key_Up) << (alt | ctrl) << -40.0;
        QTest::newRow("time of day: up is a second earlier")
            << 0.5 << int(Qt::Key_Up) << shift << 0.5 - kOneSecond;
        QTest::newRow("time of day: down runs past midnight")
            << 1.0 << int(Qt::Key_Down) << shift << kOneSecond;
        QTest::newRow("time of day: up runs back past midnight")
            << kOneSecond << int(Qt::Key_Up) << alt << 1.0 - 59 * kOneSecond;
        QTest::newRow("date-time: an hour later")
            << 45444.25 << int(Qt::Key_Down) << (shift | ctrl) << 45444.25 + 3600 * kOneSecond;
    }

    void shift_keys() {
        QFETCH(double, start);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(double, shifted);
        Fill({start});
        QTest::keyClick(grid_, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(SelectedStart(), shifted);
        // A shift never changes a start's kind. A start of 0 counts as an offset, so it is
        // compared with the kind of -1.
        QCOMPARE(StartKindOf(SelectedStart()), StartKindOf(start == 0 ? -1 : start));
    }

    void shifted_entry_stays_selected_at_its_sorted_row() {
        Fill({-1, -2, -3});
        grid_->SetRow(2);
        // -3 moved an hour earlier clamps to 0, sorts to the top, and stays selected there.
        QTest::keyClick(grid_, Qt::Key_Up, Qt::ShiftModifier | Qt::ControlModifier);
        QCOMPARE(Starts(), std::vector<double>({0.0, -1.0, -2.0}));
        QCOMPARE(grid_->Row(), 0);
        // Up alone only moves the selection.
        grid_->SetRow(2);
        QTest::keyClick(grid_, Qt::Key_Up);
        QCOMPARE(grid_->Row(), 1);
        QCOMPARE(Starts(), std::vector<double>({0.0, -1.0, -2.0}));
    }

    void pattern_keys_data() {
        QTest::addColumn<uint>("pattern");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<uint>("result");
        // Digit keys change one relay each, digit n for relay n. 0 switches between all on and all
        // off, depending on the current pattern, and 9 on keep-all changes every relay at once.
        // Any other character leaves the pattern as it was.
        QTest::newRow("3 steps relay 3") << uint(PatternKeepAll) << "3" << 0xFFFF0004u;
        QTest::newRow("8 steps relay 8") << 0x00000080u << "8" << 0x00800000u;
        QTest::newRow("0 from off makes all on") << 0xFFFE0000u << "0" << uint(PatternAllOn);
        QTest::newRow("0 from toggle makes all off") << 0x00010001u << "0" << uint(PatternAllOff);
        QTest::newRow("9 on keep-all toggles all") << uint(PatternKeepAll) << "9" << 0xFFFF00FFu;
        QTest::newRow("other characters do nothing") << 0x12345678u << "a+ " << 0x12345678u;
    }

    void pattern_keys() {
        QFETCH(uint, pattern);
        QFETCH(QString, keys);
        QFETCH(uint, result);
        Fill({-1});
        program_->Entry(0).Pattern.store(pattern);
        QTest::keyClicks(grid_, keys);
        QCOMPARE(program_->Entry(0).Pattern.load(), result);
    }

    void nothing_happens_without_entries() {
        grid_->ShowLoadedProject();
        bool opened = false;
        grid_->SetDialogRunner([&](TlxTimeDlg&) { return opened = true; });
        // With no entries, none of these keys adds, deletes, edits or shifts anything.
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Delete, Qt::Key_1, Qt::Key_0, Qt::Key_Up}) {
            QTest::keyClick(grid_, key, Qt::ShiftModifier);
        }
        grid_->EditSelected();
        grid_->DeleteSelected();
        QVERIFY(!opened);
        QCOMPARE(program_->EntryCount(), 0);
        // Even with no entries the grid keeps one row to draw.
        QCOMPARE(grid_->RowCount(), 1);
    }

    void delete_keeps_the_row_number() {
        Fill({-1, -2, -3});
        grid_->SetRow(1);
        // Delete removes -2, and the row number 1 now selects the entry that followed it, -3.
        QTest::keyClick(grid_, Qt::Key_Delete);
        QCOMPARE(Starts(), std::vector<double>({-1.0, -3.0}));
        QCOMPARE(grid_->Row(), 1);
        grid_->DeleteSelected();
        // Deleting the last row moves the selection up to the row above it.
        QCOMPARE(grid_->Row(), 0);
        QCOMPARE(grid_->height(), 16);
        grid_->DeleteSelected();
        QCOMPARE(program_->EntryCount(), 0);
        QCOMPARE(grid_->RowCount(), 1);
    }

    void insert_key_adds() {
        window_.new_start = {0, 0, 7, 0};
        // Insert runs the same add as AddEntry: 7 s from the window becomes the offset -7.
        QTest::keyClick(grid_, Qt::Key_Insert);
        QCOMPARE(Starts(), std::vector<double>({-7.0}));
    }

    void edit_stores_the_dialog_results_and_sorts() {
        Fill({-1, -2, -3});
        program_->Entry(0).Pattern.store(0x00000001);
        grid_->SetRow(0);
        program_->Entry(0).Interval.store(90);
        bool keyboard_off = false;
        double loaded_interval = 0;
        // The runner replaces showing the dialog. It reads back the loaded interval from
        // SpinEdit[10] (minutes) and SpinEdit[11] (seconds): 1·60 + 30 = 90. It then loads new
        // values and confirms with Button1Click.
        grid_->SetDialogRunner([&](TlxTimeDlg& dialog) {
            keyboard_off = window_.keyboard_off;
            loaded_interval = dialog.SpinEdit[10]->Value() * 60 + dialog.SpinEdit[11]->Value();
            dialog.LoadStart(-2.5);
            dialog.LoadInterval(10);
            dialog.LoadIterations(4);
            dialog.Button1Click();
            return true;
        });
        QTest::keyClick(grid_, Qt::Key_Return);
        QCOMPARE(window_.dialogs, 1);
        QVERIFY(keyboard_off);
        QCOMPARE(loaded_interval, 90.0);
        // The edited entry, formerly -1 at row 0, becomes -2.5, sorts between -2 and -3, and stays
        // selected at row 1. The pattern is kept because the dialog never set it.
        QCOMPARE(Starts(), std::vector<double>({-2.0, -2.5, -3.0}));
        QCOMPARE(grid_->Row(), 1);
        const ProgramEntry& edited = program_->Entry(1);
        QCOMPARE(edited.Interval.load(), 10.0);
        QCOMPARE(edited.Iterations.load(), 4);
        QCOMPARE(edited.Pattern.load(), 0x00000001u);
    }

    // The dialog shows the entry's days and sun event, and what it confirms is stored; the grid
    // then shows the event in the start column.
    void edit_stores_days_and_sun() {
        Fill({0.75, -2});
        // With a known place, the sun events are usable. Otherwise item 2 of SunChoice stays
        // disabled, the runner cancels, and the checks below fail.
        program_->SetLocation(GeoLocation{52.52, 13.405});
        program_->Entry(0).Days.store(0x1F);
        grid_->SetRow(0);
        WeekdaySet loaded_days = 0;
        grid_->SetDialogRunner([&](TlxTimeDlg& dialog) {
            loaded_days = dialog.GroupBox4->Days();
            const auto* items =
                qobject_cast<QStandardItemModel*>(dialog.GroupBox4->SunChoice->model());
            if (!items->item(2)->isEnabled()) return false;  // the place is known
            // Checking box 5 adds bit 5 to 0x1F, giving 0x3F. Choice 2 with "-0:30" gives sunset
            // at -1800 s, and the start itself stays 0.75.
            dialog.GroupBox4->DayBoxes[5]->setChecked(true);
            dialog.GroupBox4->SunChoice->setCurrentIndex(2);
            dialog.GroupBox4->SunOffset->setText("-0:30");
            dialog.Button1Click();
            return true;
        });
        grid_->EditSelected();
        QCOMPARE(loaded_days, WeekdaySet{0x1F});
        const ProgramEntry& edited = program_->Entry(grid_->Row());
        QCOMPARE(edited.Days.load(), WeekdaySet{0x3F});
        QCOMPARE(edited.Sun.load(), (SunTime{-1800, SolarEvent::Set}));
        QCOMPARE(edited.Start.load(), 0.75);

        // Back to its own time, on an offset: days and event go.
        grid_->SetDialogRunner([&](TlxTimeDlg& dialog) {
            // Choosing the offset kind resets the days to kEveryDay and clears the sun event.
            dialog.RadioButton4->setChecked(true);
            dialog.Button1Click();
            return true;
        });
        grid_->EditSelected();
        QCOMPARE(program_->Entry(grid_->Row()).Days.load(), kEveryDay);
        QVERIFY(!program_->Entry(grid_->Row()).Sun.load().IsSet());
    }

    // Up and Down with modifiers on a sun entry move its offset: Alt+Up a minute earlier.
    void shift_keys_move_a_sun_entrys_offset() {
        Fill({0.5});
        program_->Entry(0).Sun.store({-1800, SolarEvent::Set});
        grid_->SetRow(0);
        // On a sun entry the keys move the sun offset and leave Start alone: Alt+Up goes from
        // -1800 to -1860, and Shift+Ctrl+Down adds an hour, reaching 1740.
        QTest::keyClick(grid_, Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(program_->Entry(0).Sun.load(), (SunTime{-1860, SolarEvent::Set}));
        QTest::keyClick(grid_, Qt::Key_Down, Qt::ShiftModifier | Qt::ControlModifier);
        QCOMPARE(program_->Entry(0).Sun.load(), (SunTime{1740, SolarEvent::Set}));
        // Ctrl's 50 ms step leaves the offset at 1740.
        QTest::keyClick(grid_, Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(program_->Entry(0).Sun.load(), (SunTime{1740, SolarEvent::Set}));
        QCOMPARE(program_->Entry(0).Start.load(), 0.5);
        program_->Entry(0).Sun.store({kMaxSunOffsetSeconds - 1, SolarEvent::Rise});
        // ShiftStart takes a value in the start's sign, so -3600 is an hour later. From
        // kMaxSunOffsetSeconds - 1 it stops at kMaxSunOffsetSeconds.
        grid_->ShiftStart(-3600);
        QCOMPARE(program_->Entry(0).Sun.load(), (SunTime{kMaxSunOffsetSeconds, SolarEvent::Rise}));
    }

    // "Add" with a zero start repeats the last row's moment, days and sun event included.
    void add_entry_copies_days_and_sun_with_the_moment() {
        Fill({0.75});
        program_->Entry(0).Days.store(0x60);
        program_->Entry(0).Sun.store({600, SolarEvent::Dawn});
        // The window's default start has zero fields, so the new entry copies the last row's days
        // and sun event along with its start.
        grid_->AddEntry();
        QCOMPARE(program_->EntryCount(), 2);
        for (int row = 0; row < 2; ++row) {
            QCOMPARE(program_->Entry(row).Days.load(), WeekdaySet{0x60});
            QCOMPARE(program_->Entry(row).Sun.load(), (SunTime{600, SolarEvent::Dawn}));
        }
    }

    void cancelled_edit_changes_nothing() {
        Fill({-1, -2});
        grid_->SetRow(1);
        grid_->SetDialogRunner([](TlxTimeDlg& dialog) {
            // Values loaded into the dialog are dropped when the runner returns false, as a
            // cancelled dialog would be.
            dialog.LoadStart(-9);
            return false;
        });
        grid_->EditSelected();
        QCOMPARE(Starts(), std::vector<double>({-1.0, -2.0}));
        QCOMPARE(grid_->Row(), 1);
        // The dialog still ran once, through the host.
        QCOMPARE(window_.dialogs, 1);
    }

    void loaded_project_selects_the_first_entry_of_the_file() {
        for (double start : {-30.0, -10.0, -20.0}) program_->Append().Start.store(start);
        // The sort puts -10 first and -30, the first entry of the file, last at row 2; the grid
        // still selects that entry.
        program_->Sort();
        grid_->ShowLoadedProject();
        QCOMPARE(grid_->RowCount(), 3);
        QCOMPARE(SelectedStart(), -30.0);
        QCOMPARE(grid_->Row(), 2);
    }

    void strip_click_cycles_one_relay_without_selecting() {
        Fill({-1, -2});
        grid_->SetRow(0);
        box_->show();
        QVERIFY(QTest::qWaitForWindowExposed(box_.get()));
        // The strip's relay index counts from 0, so relay 2 is the one the digit key 3 steps. The
        // click changes row 1 without moving the selection from row 0.
        QTest::mouseClick(grid_, Qt::LeftButton, {}, StripCell(1, 2));
        QCOMPARE(program_->Entry(1).Pattern.load(), 0xFFFF0004u);
        QCOMPARE(grid_->Row(), 0);

        bool opened = false;
        grid_->SetDialogRunner([&](TlxTimeDlg&) { return opened = true; });
        QTest::mouseClick(grid_, Qt::LeftButton, {}, StripCell(1, 4));
        // Three clicks on relay 4 step it from unchanged to toggle, off and on. The double-click
        // opens no dialog because the point lies in the strip.
        DoubleClick(StripCell(1, 4));
        // Unchanged, then toggle, off and on: a double-click is two clicks, and opens no dialog.
        QCOMPARE(GetRelayAction(program_->Entry(1).Pattern, 4), raOn);
        QVERIFY(!opened);
        QCOMPARE(grid_->Row(), 0);

        // The strip shows the pattern: relay 3 of row 1 in the picture for toggle.
        const QImage shown = grid_->grab().toImage();
        // Reads back the painted strip: the solid colours map each pixel to the action drawn
        // there.
        QCOMPARE(shown.pixelColor(StripCell(1, 2)), kValueColors[raToggle]);
        QCOMPARE(shown.pixelColor(StripCell(0, 2)), kValueColors[raUnchanged]);
    }

    void double_click_on_a_row_edits_it() {
        Fill({-1, -2});
        box_->show();
        QVERIFY(QTest::qWaitForWindowExposed(box_.get()));
        int opened = 0;
        grid_->SetDialogRunner([&](TlxTimeDlg&) {
            ++opened;
            return false;
        });
        // A double-click on the start cell of row 1 selects that row and opens exactly one dialog.
        DoubleClick(grid_->CellRect(1, 1).center());
        QCOMPARE(opened, 1);
        QCOMPARE(grid_->Row(), 1);
    }

    // The selected row reads at a glance: a tint of the highlight, stronger with the focus, and
    // a frame in the highlight colour around the whole row while the grid has the focus.
    void selected_row_is_tinted_and_framed_with_the_focus() {
        Fill({-1, -2});
        box_->show();
        QVERIFY(QTest::qWaitForWindowActive(box_.get()));
        grid_->SetRow(1);
        // Focus changes can arrive later, so QTRY_VERIFY waits until the grid has really lost the
        // focus.
        grid_->clearFocus();
        QTRY_VERIFY(!grid_->hasFocus());
        const QColor base = grid_->palette().color(QPalette::Base);
        // A point 60 pixels left of the centre of the start cell lies inside the row but away from
        // the text. Row 0 shows plain Base there, and selected row 1 does not.
        const QPoint inside = grid_->CellRect(1, 1).center() + QPoint(-60, 0);
        const QImage unfocused = grid_->grab().toImage();
        QCOMPARE(unfocused.pixelColor(grid_->CellRect(1, 0).center() + QPoint(-60, 0)), base);
        QVERIFY(unfocused.pixelColor(inside) != base);

        grid_->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(grid_->hasFocus());
        const QImage focused = grid_->grab().toImage();
        const QColor highlight = grid_->palette().color(QPalette::Highlight);
        QVERIFY(focused.pixelColor(inside) != unfocused.pixelColor(inside));
        const QRect row = grid_->CellRect(1, 1);
        // With the focus, the tint gets stronger and the highlight colour frames the row's top and
        // bottom edges and the left edge of column 0.
        QCOMPARE(focused.pixelColor(row.left() + 30, row.top()), highlight);
        QCOMPARE(focused.pixelColor(row.left() + 30, row.bottom()), highlight);
        QCOMPARE(focused.pixelColor(grid_->CellRect(0, 1).left(), row.center().y()), highlight);
    }
};

// Runs each private slot as a test, with init before it and cleanup after it.
QTEST_MAIN(ProgramGridTest)
#include "program_grid_test.moc"
