// The window's Timeline view on fakes: it follows edits of the program, zooms and scrolls with
// the wheel, shows "now" during a run and exports what it shows.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QRegularExpression>
#include <QTest>
#include <QTime>
#include <QWheelEvent>
#include <memory>

#include "scheduling/solar_events.h"
#include "tests/ui/main_form_fixture.h"
#include "ui/MainForm.h"
#include "ui/ProgramGrid.h"
#include "ui/TimelineCanvas.h"
#include "ui/TimelineView.h"

namespace lexaro {

using test::FormFixture;

namespace {

// Relay 1 on after a second and left on.
constexpr char kLeftOnProject[] =
    "looping = 0\r\n"
    "StateChange = -1 0 FFFE0001 0\r\n";
// Relay 1 on from 1 s to 3 s, relay 2 from 2 s to 3 s: the run ends at 3 s.
constexpr char kTwoBarsProject[] =
    "looping = 0\r\n"
    "StateChange = -1 0 FFFE0001 0\r\n"
    "StateChange = -2 0 FFFD0002 0\r\n"
    "StateChange = -3 0 0 0\r\n";
// Entries an hour and more away: a run started here does not fire during a test.
constexpr char kLaterProject[] =
    "looping = 0\r\n"
    "StateChange = -3600 0 FFFE0001 0\r\n"
    "StateChange = -7200 0 FFFE0000 0\r\n";

constexpr double kMillisecond = kOneSecond / 1000;

QStringList Lines(QListWidget& list) {
    QStringList lines;
    for (int i = 0; i < list.count(); ++i) lines << list.item(i)->text();
    return lines;
}

void Wheel(QWidget& widget, double x, int delta, Qt::KeyboardModifiers modifiers = {}) {
    const QPointF at(x, widget.height() / 2.0);
    QWheelEvent event(at, widget.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&widget, &event);
}

// The bars of an SVG picture: relay -> (x, width) in document order.
std::vector<std::tuple<int, double, double>> SvgBars(const QString& svg) {
    static const QRegularExpression bar(
        R"re(<rect class="bar" data-relay="(\d)" x="([\d.]+)" y="[\d.]+" width="([\d.]+)")re");
    std::vector<std::tuple<int, double, double>> bars;
    for (auto it = bar.globalMatch(svg); it.hasNext();) {
        const auto m = it.next();
        bars.emplace_back(m.captured(1).toInt(), m.captured(2).toDouble(),
                          m.captured(3).toDouble());
    }
    return bars;
}

}  // namespace

class TimelineViewTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<FormFixture> fixture_;
    std::unique_ptr<TMainForm> form_;

    // The window on a project, with the Timeline view open.
    TimelineView& OpenView(const char* project) {
        fixture_->WriteFile("project.lxp", project);
        form_ = std::make_unique<TMainForm>(fixture_->Services({fixture_->File("project.lxp")}));
        fixture_->form = form_.get();
        form_->Timeline1Click();
        return *form_->Timeline();
    }

  private slots:
    void init() {
        fixture_ = std::make_unique<FormFixture>();
        QVERIFY(fixture_->folder.isValid());
    }
    void cleanup() {
        form_.reset();
        fixture_.reset();
    }

    // Every edit redraws the picture and its warnings once the command is over.
    void followsEdits() {
        TimelineView& view = OpenView(kLeftOnProject);
        const Timeline& timeline = view.Canvas().CurrentTimeline();
        QCOMPARE(timeline.bars[0].size(), size_t{1});
        QVERIFY(Lines(view.WarningList()).filter("relay 1 is left on").size() == 1);

        // Relay 1 of row 1: On -> Unchanged. Nothing goes on any more.
        form_->Grid().SetRow(0);
        form_->Grid().PatternKey('1');
        QTRY_VERIFY(view.Canvas().CurrentTimeline().bars[0].empty());
        QCOMPARE(Lines(view.WarningList()), QStringList{"No warnings."});

        // Loop ticked: a day of a run that goes on.
        form_->findChild<QCheckBox*>("CheckBox1")->click();
        QTRY_COMPARE(view.LastRun().result.end, SimulationEnd::kSpanOver);
        QCOMPARE(view.Canvas().CurrentTimeline().until - view.Canvas().CurrentTimeline().from, 1.0);

        form_->Grid().DeleteSelected();
        QTRY_COMPARE(Lines(view.WarningList()), QStringList{"The program has no entries."});
    }

    // Sun and weekday entries are drawn where the scheduler fires them: relay 1 goes on at
    // Berlin's sunset shifted to come two hours from now; relay 2, kept to the weekday three days
    // away, stays off, while relay 3 at the same time of day every day goes on.
    void drawsSunAndWeekdayEntries() {
        const Nanoseconds now_utc = SystemLocalClock().Read().utc;
        const Nanoseconds now = LocalFromUtc(now_utc);
        const std::int64_t today = LocalDayOf(now);
        const GeoLocation berlin{52.52, 13.405};
        const auto sunset_today = SunFiringUtc({0, SolarEvent::Set}, berlin, today);
        QVERIFY(sunset_today);
        const auto shift = static_cast<std::int32_t>(
            std::max<Nanoseconds>(0, now_utc + 2 * 3600 * kNanosecondsPerSecond - *sunset_today) /
            kNanosecondsPerSecond);
        const SunTime sun{shift, SolarEvent::Set};
        // An hour from now as a time of day; past midnight it is tomorrow's, gone by today.
        double in_an_hour =
            DateTimeFromLocalNanoseconds(now + 3600 * kNanosecondsPerSecond) -
            static_cast<double>(today - LocalDayOf(LocalNanosecondsFromDateTime(0)));
        const bool wrapped = in_an_hour >= 1;
        if (wrapped) in_an_hour -= 1;
        const std::string weekday(WeekdayName(WeekdayOfLocal(now + 3 * kNanosecondsPerDay)));
        const QByteArray time = QByteArray::number(in_an_hour, 'f', 9);
        const QByteArray project =
            "looping = 1\r\n"
            "Location = 52.52 13.405\r\n"
            "StateChange = 0.5 0 FFFE0001 0 sun=" +
            QByteArray::fromStdString(FormatSunTime(sun)) +
            "\r\n"
            "StateChange = " +
            time + " 0 FFFD0002 0 days=" + QByteArray::fromStdString(weekday) +
            "\r\n"
            "StateChange = " +
            time + " 0 FFFB0004 0\r\n";
        TimelineView& view = OpenView(project.constData());
        const Timeline& timeline = view.Canvas().CurrentTimeline();
        QCOMPARE(form_->Program().Entry(0).Sun.load(), sun);
        QVERIFY(timeline.bars[1].empty());
        if (!wrapped) QCOMPARE(timeline.bars[2].size(), size_t{1});
        const DateTime sunset = LocalDateTimeFromUtc(*SunFiringUtc(sun, berlin, today));
        QVERIFY2(sunset > timeline.from && sunset < timeline.until, project.constData());
        QCOMPARE(timeline.bars[0].size(), size_t{1});
        const double off_by = (timeline.bars[0][0].from - sunset) * 86400;
        QVERIFY2(std::abs(off_by) < 1, qPrintable(QString::number(off_by)));
    }

    // A program with a time of day spans a day; the view opens on its first minute of offsets,
    // and the user's view stays when the program changes.
    void opensOnTheFirstFirings() {
        const QTime later = QTime::currentTime().addSecs(6 * 3600);
        const double time_of_day = later.msecsSinceStartOfDay() / 86400000.0;
        const QByteArray project =
            "looping = 1\r\n"
            "StateChange = -10 0 FFFE0001 0\r\n"
            "StateChange = -40 0 FFFE0000 0\r\n"
            "StateChange = -60 0 FFFD0002 0\r\n"
            "StateChange = " +
            QByteArray::number(time_of_day, 'f', 9) + " 0 FFFB0004 0\r\n";
        TimelineView& view = OpenView(project.constData());
        const TimelineCanvas& canvas = view.Canvas();
        const Timeline& timeline = canvas.CurrentTimeline();
        QVERIFY2(timeline.until - timeline.from > 0.25, "the span holds the time of day");
        QCOMPARE(canvas.ViewFrom(), timeline.from);
        const double shown_seconds = (canvas.ViewUntil() - canvas.ViewFrom()) * 86400;
        QVERIFY2(shown_seconds > 60 && shown_seconds < 600,
                 qPrintable(QString::number(shown_seconds)));

        form_->Grid().SetRow(0);
        form_->Grid().PatternKey('3');
        QTRY_VERIFY(view.LastRun().timeline.marks.size() > 0 && !view.isHidden());
        QTest::qWait(100);
        QCOMPARE(canvas.ViewUntil() - canvas.ViewFrom(), shown_seconds / 86400);
    }

    // Edits are redone off the UI thread: the call returns before the picture changes, and of
    // two redos in a row only the newer result is shown.
    void editsAreRedoneInTheBackgroundNewestOnly() {
        QByteArray project = "looping = 0\r\n";
        for (int i = 1; i <= 2000; ++i) {
            project +=
                "StateChange = -" + QByteArray::number(i * 0.01, 'f', 2) + " 0 FFFE0001 0\r\n";
        }
        TimelineView& view = OpenView(project.constData());
        const int shown = view.PicturesShown();
        QVERIFY(view.LastRun().timeline.bars[1].empty());

        view.RebuildInBackground();
        QCOMPARE(view.PicturesShown(), shown);
        // While that one runs: relay 2 switched on by the first row.
        form_->Grid().SetRow(0);
        form_->Grid().PatternKey('2');
        view.RebuildInBackground();
        QCOMPARE(view.PicturesShown(), shown);

        QTRY_VERIFY_WITH_TIMEOUT(view.PicturesShown() > shown, 20000);
        QVERIFY(!view.LastRun().timeline.bars[1].empty());
        QTest::qWait(200);
        QCOMPARE(view.PicturesShown(), shown + 1);
    }

    // The wheel zooms around the time under the mouse; Shift+wheel scrolls by a tenth of the
    // view; zooming out stops at the whole span.
    void wheelZoomsAroundTheMouseAndScrolls() {
        TimelineView& view = OpenView(kTwoBarsProject);
        TimelineCanvas& canvas = view.Canvas();
        canvas.resize(1000, canvas.height());
        const double x = 300;
        const DateTime under_mouse = canvas.Area().TimeAt(x);
        const double length = canvas.ViewUntil() - canvas.ViewFrom();

        Wheel(canvas, x, 2 * 120);
        QVERIFY(std::abs(canvas.Area().TimeAt(x) - under_mouse) < kMillisecond / 1000);
        QVERIFY(std::abs((canvas.ViewUntil() - canvas.ViewFrom()) - length * 0.64) <
                kMillisecond / 1000);

        const DateTime from = canvas.ViewFrom();
        const double zoomed = canvas.ViewUntil() - canvas.ViewFrom();
        Wheel(canvas, x, -120, Qt::ShiftModifier);
        QVERIFY(std::abs(canvas.ViewFrom() - (from + zoomed * 0.1)) < kMillisecond / 1000);
        QVERIFY(std::abs((canvas.ViewUntil() - canvas.ViewFrom()) - zoomed) < kMillisecond / 1000);

        for (int i = 0; i < 10; ++i) Wheel(canvas, 900, -120);
        QCOMPARE(canvas.ViewFrom(), canvas.CurrentTimeline().from);
        QCOMPARE(canvas.ViewUntil(), canvas.CurrentTimeline().until);
    }

    // The SVG written holds one bar per on-period of the dry run, where the run puts it.
    void exportWritesTheBarsOfTheDryRun() {
        TimelineView& view = OpenView(kTwoBarsProject);
        const Timeline& timeline = view.Canvas().CurrentTimeline();
        QCOMPARE(view.LastRun().result.end, SimulationEnd::kFinished);
        // Drawn 5 % beyond the last firing.
        const double span = 3 * 1.05;
        QVERIFY(std::abs((timeline.until - timeline.from) * 86400 - span) < 1e-3);

        const QString svg_path = fixture_->File("timeline.svg");
        QString error;
        QVERIFY(view.ExportTo(svg_path, error));
        QFile file(svg_path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString svg = QString::fromUtf8(file.readAll());
        QVERIFY(svg.startsWith("<?xml"));
        QVERIFY(svg.trimmed().endsWith("</svg>"));
        // The plot area is 1600 - 80 - 40 pixels wide.
        const auto x = [&](double seconds) { return 80 + seconds / span * 1480; };
        const auto bars = SvgBars(svg);
        QCOMPARE(bars.size(), size_t{2});
        const std::tuple<int, double, double> expected[] = {{1, x(1), x(3) - x(1)},
                                                            {2, x(2), x(3) - x(2)}};
        for (std::size_t i = 0; i < 2; ++i) {
            QCOMPARE(std::get<0>(bars[i]), std::get<0>(expected[i]));
            QVERIFY(std::abs(std::get<1>(bars[i]) - std::get<1>(expected[i])) < 0.02);
            QVERIFY(std::abs(std::get<2>(bars[i]) - std::get<2>(expected[i])) < 0.02);
        }

        const QString png_path = fixture_->File("timeline.png");
        QVERIFY(view.ExportTo(png_path, error));
        QCOMPARE(QImage(png_path).width(), 1600);

        QVERIFY(!view.ExportTo(fixture_->File("no-such-folder/timeline.svg"), error));
        QVERIFY(!error.isEmpty());
    }

    // During a run the picture starts at the run's start and "now" moves; after Stop it goes.
    void nowMovesDuringARun() {
        TimelineView& view = OpenView(kLaterProject);
        TimelineCanvas& canvas = view.Canvas();
        QVERIFY(!canvas.Now());
        form_->bStartClick();
        QTRY_VERIFY(canvas.Now().has_value());
        QVERIFY(std::abs(canvas.CurrentTimeline().from - form_->Program().RunStart()) <
                kMillisecond);
        const DateTime first = *canvas.Now();
        QTRY_VERIFY(*canvas.Now() > first);
        form_->bStopClick();
        QVERIFY(!canvas.Now());
    }
};

}  // namespace lexaro

QTEST_MAIN(lexaro::TimelineViewTest)
#include "timeline_view_test.moc"
