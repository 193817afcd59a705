// Mouse events go through the window system's path (press grab, double-click detection,
// focus on click), as a user's clicks do.
#define QTEST_QPA_MOUSE_HANDLING
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <memory>

#include "scheduling/pattern.h"
#include "ui/FlagDisplay.h"

namespace lexaro {
namespace {

// Cell value k is painted in kColours[k], so a grab shows which value each cell holds.
const QColor kColours[4] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};

// Builds an edge-by-edge list of four solid pictures in kColours order, so picture k fills its
// cell with kColours[k].
ImageList SolidList(int edge) {
    ImageList list(edge, edge);
    for (const QColor& colour : kColours) {
        QPixmap image(edge, edge);
        image.fill(colour);
        list.Add(image);
    }
    return list;
}

// The colour at the centre of cell i.
QColor CellColour(const QImage& shot, int i, int edge) {
    // Samples the middle of cell i in a grab: with 16-pixel cells, cell 3 is read at (56, 8).
    return shot.pixelColor(i * edge + edge / 2, edge / 2);
}

}  // namespace

// Drives TFlagDisplay through its state word, its image list and mouse events, and checks the
// word, the OnChange signal and the painted colours. The data rows show the encoding: cell i reads
// bit i and, in four-state mode, also bit 16+i, giving the value low + 2 * high. Clicks step a
// cell through 0, 1, 2, 3 and back to 0.
class FlagDisplayTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QWidget> window_;
    // Owned by window_ as its child, so cleanup's reset deletes it too; null until ShowStrip runs.
    TFlagDisplay* strip_ = nullptr;

    // A strip on a shown window, with a 16-pixel list of solid colours.
    TFlagDisplay* ShowStrip(bool four_state, std::uint32_t state) {
        window_ = std::make_unique<QWidget>();
        window_->resize(300, 100);
        strip_ = new TFlagDisplay(window_.get());
        strip_->SetMultiState(four_state);
        const ImageList list = SolidList(16);
        // The list is a local that dies when ShowStrip returns; imageListSetsSizeAndIsCopied
        // checks that the strip keeps its own pictures.
        strip_->SetImageList(&list);
        strip_->move(20, 20);
        strip_->SetState(state);
        window_->show();
        // qFatal ends the whole run, because the clicks and grabs that follow need the window on
        // screen.
        if (!QTest::qWaitForWindowExposed(window_.get())) qFatal("window not exposed");
        return strip_;
    }
    // Holds only for the 16-pixel list that ShowStrip sets: cell 2's centre is (40, 8).
    static QPoint CellCentre(int i) { return QPoint(i * 16 + 8, 8); }

  private slots:
    void cleanup() { window_.reset(); }

    void newStripKeepsEveryRelay() {
        TFlagDisplay strip;
        QCOMPARE(strip.State(), PatternKeepAll);
        QVERIFY(strip.MultiState());
        QCOMPARE(strip.size(), QSize(128, 16));
        for (int i = 0; i < 8; ++i) QCOMPARE(strip.CellValue(i), int(raUnchanged));
    }

    void writingStateRaisesOnChangeOnlyOnChange_data() {
        QTest::addColumn<std::uint32_t>("before");
        QTest::addColumn<std::uint32_t>("written");
        QTest::addColumn<int>("events");
        QTest::newRow("same value") << 0x12345678u << 0x12345678u << 0;
        QTest::newRow("new value") << 0x12345678u << 0x12345679u << 1;
        // Going from 0 to 0xFF00FF00 changes only bits that no cell shows, yet it still signals,
        // and State returns the whole written word.
        QTest::newRow("hidden bits only") << 0u << 0xFF00FF00u << 1;
    }
    void writingStateRaisesOnChangeOnlyOnChange() {
        QFETCH(std::uint32_t, before);
        QFETCH(std::uint32_t, written);
        QFETCH(int, events);
        TFlagDisplay strip;
        strip.SetState(before);
        QSignalSpy spy(&strip, &TFlagDisplay::OnChange);
        strip.SetState(written);
        QCOMPARE(spy.count(), events);
        QCOMPARE(strip.State(), written);
        // OnChange carries the strip itself as its argument.
        if (events) QCOMPARE(spy.at(0).at(0).value<TFlagDisplay*>(), &strip);
    }

    void cellValues_data() {
        QTest::addColumn<bool>("four_state");
        QTest::addColumn<std::uint32_t>("state");
        QTest::addColumn<QList<int>>("values");
        QTest::newRow("four-state, all four actions")
            << true << 0x00CC00AAu << QList<int>{0, 1, 2, 3, 0, 1, 2, 3};
        QTest::newRow("four-state ignores bits 8-15 and 24-31")
            << true << 0xFF00FF00u << QList<int>{0, 0, 0, 0, 0, 0, 0, 0};
        // Two-state reads only the low byte: 0xA5 is 10100101, so cells 0, 2, 5 and 7 are 1.
        QTest::newRow("two-state") << false << 0x000000A5u << QList<int>{1, 0, 1, 0, 0, 1, 0, 1};
        QTest::newRow("two-state ignores bits 8-31")
            << false << 0xFFFFFF00u << QList<int>{0, 0, 0, 0, 0, 0, 0, 0};
    }
    void cellValues() {
        QFETCH(bool, four_state);
        QFETCH(std::uint32_t, state);
        QFETCH(QList<int>, values);
        ShowStrip(four_state, state);
        const QImage shot = strip_->grab().toImage();
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(strip_->CellValue(i), values[i]);
            QCOMPARE(CellColour(shot, i, 16), kColours[values[i]]);
        }
    }

    void clicksCycleOneRelay_data() {
        QTest::addColumn<bool>("four_state");
        QTest::addColumn<std::uint32_t>("before");
        QTest::addColumn<int>("cell");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<std::uint32_t>("after");
        QTest::newRow("four-state off to on") << true << 0u << 0 << 1 << 0x00000001u;
        QTest::newRow("four-state on to unchanged") << true << 0x1u << 0 << 1 << 0x00010000u;
        // From the all-unchanged word, cell 3 goes to toggle by setting bit 3; bit 19 was already
        // set.
        QTest::newRow("four-state unchanged to toggle")
            << true << PatternKeepAll << 3 << 1 << 0xFFFF0008u;
        // 0x12345678 has bits 5 and 21 set, so cell 5 is at toggle (3); one click clears both
        // bits, turning 0x78 into 0x58 and 0x34 into 0x14.
        QTest::newRow("four-state toggle to off, other bits kept")
            << true << 0x12345678u << 5 << 1 << 0x12145658u;
        // The cycle is four steps long, so five clicks from off land on on: bit 7, 0x80.
        QTest::newRow("four-state five clicks are one step") << true << 0u << 7 << 5 << 0x80u;
        QTest::newRow("two-state on") << false << 0u << 7 << 1 << 0x80u;
        QTest::newRow("two-state off, other bits kept")
            << false << 0xFFFFFFFFu << 2 << 1 << 0xFFFFFFFBu;
        // Two-state flips only the low bit, so a second click restores the word.
        QTest::newRow("two-state two clicks undo") << false << 0xABCD00F0u << 0 << 2 << 0xABCD00F0u;
    }
    void clicksCycleOneRelay() {
        QFETCH(bool, four_state);
        QFETCH(std::uint32_t, before);
        QFETCH(int, cell);
        QFETCH(int, clicks);
        QFETCH(std::uint32_t, after);
        ShowStrip(four_state, before);
        QSignalSpy spy(strip_, &TFlagDisplay::OnChange);
        for (int n = 0; n < clicks; ++n)
            QTest::mouseClick(strip_, Qt::LeftButton, {}, CellCentre(cell));
        QCOMPARE(strip_->State(), after);
        // There is one signal per click, even across a full cycle: five clicks give five signals.
        QCOMPARE(spy.count(), clicks);
        // The repaint shows the new value.
        QTRY_COMPARE(CellColour(strip_->grab().toImage(), cell, 16),
                     kColours[strip_->CellValue(cell)]);
    }

    void doubleClickIsTwoClicks() {
        ShowStrip(true, 0u);
        QSignalSpy spy(strip_, &TFlagDisplay::OnChange);
        // Under QPA mouse handling a double click arrives as two presses, so cell 2 steps from off
        // to on to unchanged.
        QTest::mouseDClick(strip_, Qt::LeftButton, {}, CellCentre(2));
        QCOMPARE(strip_->CellValue(2), int(raUnchanged));
        QCOMPARE(spy.count(), 2);
    }

    // The relay under the press changes wherever the button is released.
    void releaseOutsideChangesThePressedRelay() {
        ShowStrip(true, 0u);
        QSignalSpy spy(strip_, &TFlagDisplay::OnChange);
        QTest::mousePress(strip_, Qt::LeftButton, {}, CellCentre(3));
        // The release point is left of and below the strip.
        QTest::mouseMove(strip_, QPoint(-15, 60));
        QTest::mouseRelease(strip_, Qt::LeftButton, {}, QPoint(-15, 60));
        QCOMPARE(strip_->State(), 0x00000008u);
        QCOMPARE(spy.count(), 1);
    }

    void pressesThatChangeNothing_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("release without a press") << "release only";
        QTest::newRow("second release after a click") << "release after click";
        QTest::newRow("press beyond the eighth cell") << "beyond";
        QTest::newRow("right button") << "right";
        QTest::newRow("middle button") << "middle";
    }
    void pressesThatChangeNothing() {
        QFETCH(QString, action);
        // The start word is mixed, so a stray change to any cell would alter it.
        ShowStrip(true, 0x00FF00F0u);
        if (action == "release after click") {
            // This click changes cell 1 before the snapshot is taken; only the extra release that
            // follows must do nothing.
            QTest::mouseClick(strip_, Qt::LeftButton, {}, CellCentre(1));
        }
        const std::uint32_t before = strip_->State();
        QSignalSpy spy(strip_, &TFlagDisplay::OnChange);
        if (action == "release only" || action == "release after click") {
            // Sent straight to the strip: the window system drops a stray release before
            // it reaches a widget.
            QMouseEvent release(QEvent::MouseButtonRelease, CellCentre(1),
                                strip_->mapToGlobal(CellCentre(1)), Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QApplication::sendEvent(strip_, &release);
        } else if (action == "beyond") {
            // At 200 pixels wide the strip has room past its eight 16-pixel cells: x = 128 is the
            // first pixel where a ninth cell would be, and 150 lies further in.
            strip_->resize(200, 16);
            QTest::mouseClick(strip_, Qt::LeftButton, {}, QPoint(150, 8));
            QTest::mouseClick(strip_, Qt::LeftButton, {}, QPoint(128, 8));
        } else {
            const auto button = action == "right" ? Qt::RightButton : Qt::MiddleButton;
            // Only the left button changes a cell.
            QTest::mouseClick(strip_, button, {}, CellCentre(4));
        }
        QCOMPARE(strip_->State(), before);
        QCOMPARE(spy.count(), 0);
    }

    void clickTakesNoFocus() {
        ShowStrip(true, 0u);
        auto* other = new QWidget(window_.get());
        other->setFocusPolicy(Qt::StrongFocus);
        other->setGeometry(20, 50, 50, 20);
        other->show();
        window_->activateWindow();
        other->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), other);
        QTest::mouseClick(strip_, Qt::LeftButton, {}, CellCentre(0));
        QCOMPARE(strip_->CellValue(0), int(raOn));
        QCOMPARE(QApplication::focusWidget(), other);
    }

    void cycleRelayIsSilent_data() {
        QTest::addColumn<bool>("four_state");
        QTest::addColumn<std::uint32_t>("before");
        QTest::addColumn<std::uint32_t>("after");
        QTest::newRow("four-state") << true << PatternKeepAll << 0xFFFF0010u;
        QTest::newRow("two-state") << false << 0x0000FF00u << 0x0000FF10u;
    }
    void cycleRelayIsSilent() {
        QFETCH(bool, four_state);
        QFETCH(std::uint32_t, before);
        QFETCH(std::uint32_t, after);
        TFlagDisplay strip;
        strip.SetMultiState(four_state);
        strip.SetState(before);
        QSignalSpy spy(&strip, &TFlagDisplay::OnChange);
        // CycleRelay makes the same step as a click on cell 4 but emits no OnChange: unchanged
        // becomes toggle in four-state, and bit 4 flips in two-state.
        strip.CycleRelay(4);
        QCOMPARE(strip.State(), after);
        QCOMPARE(spy.count(), 0);
    }

    void imageListSetsSizeAndIsCopied() {
        TFlagDisplay strip;
        {
            const ImageList list = SolidList(24);
            // The list goes out of scope at the brace, before anything is drawn.
            strip.SetImageList(&list);
        }
        // The strip is eight cells of the list's width: 8 x 24 = 192.
        QCOMPARE(strip.size(), QSize(192, 24));
        QCOMPARE(strip.CellSize(), 24);
        // A null list and a zero-width list both leave the size, the cell size and the pictures as
        // they were.
        strip.SetImageList(nullptr);
        QCOMPARE(strip.size(), QSize(192, 24));
        const ImageList no_width(0, 0);
        strip.SetImageList(&no_width);
        QCOMPARE(strip.CellSize(), 24);
        // The pictures outlive the list they came from.
        const QImage shot = strip.grab().toImage();
        // Every cell of a new strip is unchanged (2), so all eight cells show kColours[2].
        for (int i = 0; i < 8; ++i) QCOMPARE(CellColour(shot, i, 24), kColours[raUnchanged]);
    }
};

}  // namespace lexaro

QTEST_MAIN(lexaro::FlagDisplayTest)
#include "flag_display_test.moc"
