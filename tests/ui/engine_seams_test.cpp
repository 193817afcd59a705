// The hand-over from the timer thread to the UI thread: coalesced view updates, error boxes a
// timer-thread caller waits for, and a Stop pressed while such a box is due.
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/fake_hidraw_tree.h"
#include "tests/support/watchdog.h"
#include "tests/ui/main_form_fixture.h"
#include "ui/EngineSeams.h"
#include "ui/MainForm.h"

namespace lexaro {

class EngineSeamsTest : public QObject {
    Q_OBJECT

  private slots:
    // A thousand firings' updates while the UI thread is busy become one flush that shows the
    // latest state; nothing more is flushed until something new comes.
    void viewUpdatesAreCoalesced() {
        QtRelayViews views;
        int states_shown = 0, repaints = 0;
        RelayWord last_state = 0;
        QtRelayViews::Targets targets;
        targets.show_relay_state = [&](RelayWord state) {
            ++states_shown;
            last_state = state;
        };
        targets.repaint_grid = [&] { ++repaints; };
        views.SetTargets(targets);

        std::thread timer([&] {
            for (int i = 1; i <= 1000; ++i) {
                views.ShowRelayState(static_cast<RelayWord>(i & 0xFF));
                views.RepaintGrid();
            }
        });
        timer.join();
        QCoreApplication::processEvents();
        QCOMPARE(views.FlushCount(), 1);
        QCOMPARE(states_shown, 1);
        QCOMPARE(repaints, 1);
        QCOMPARE(last_state, RelayWord{1000 & 0xFF});

        QTest::qWait(50);
        QCOMPARE(views.FlushCount(), 1);

        std::thread([&] { views.RepaintGrid(); }).join();
        QTRY_COMPARE(views.FlushCount(), 2);
        QCOMPARE(repaints, 2);
        QCOMPARE(states_shown, 1);
    }

    // A box asked for on another thread is shown on the UI thread; the caller waits until it
    // has been closed.
    void timerThreadWaitsForItsBox() {
        QStringList shown;
        QtNotifier notifier([&](const QString& caption, const QString& text) {
            QCOMPARE(QThread::currentThread(), qApp->thread());
            shown << caption + ": " + text;
        });
        std::atomic<bool> returned{false};
        std::thread timer([&] {
            notifier.ShowMessage("Error WriteFile()", "Resource temporarily unavailable");
            returned.store(true);
        });
        // Until the UI thread's loop turns, the box is not shown and the caller waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        QVERIFY(!returned.load());
        QVERIFY(shown.isEmpty());
        QTRY_VERIFY(returned.load());
        timer.join();
        QCOMPARE(shown, QStringList{"Error WriteFile(): Resource temporarily unavailable"});
    }

    // A board write that never completes raises its error box on the timer thread; the user
    // presses Stop meanwhile. Stop lets the event loop turn while it waits, the box is shown
    // and closed, the timer thread goes on and Stop returns.
    void errorBoxDuringStopCannotDeadlock() {
        test::FakeHidrawTree tree;
        tree.AddBoard(0, test::FakeHidrawTree::Node::kFifo);
        test::FormFixture fixture;
        fixture.WriteSettings("Port=0\n");
        fixture.WriteFile("loop.lxp",
                          "looping = 1\r\n"
                          "StateChange = -0.01 0 FFFF0001 0\r\n"
                          "StateChange = -0.02 0 FFFF0002 0\r\n");
        MainFormServices services = fixture.Services({fixture.File("loop.lxp")});
        services.make_board = nullptr;  // the board over hidraw, on the fake tree
        int boxes = 0;
        services.show_box = [&](const QString& caption, const QString&) {
            QCOMPARE(caption, QString("Error WriteFile()"));
            ++boxes;
            QTest::qWait(20);  // the user reads it, then presses OK
        };
        TMainForm form(std::move(services));
        QVERIFY(form.Output().OutputConnected());
        tree.FillFifo(0);

        form.bStartClick();
        QVERIFY(form.Program().Running());
        // The first firing's write is under way on the timer thread.
        QTest::qWait(100);
        form.bStopClick();
        QVERIFY(!form.Program().Running());
        // A stop does not wait for the firing's write: its box comes once the write has given up.
        QTRY_VERIFY_WITH_TIMEOUT(boxes >= 1, 10000);
    }

    // F12 pressed in the box of a failed board write, which the timer thread waits for. A Stop
    // waits for that thread's handler, which cannot end before the box closes, and the box's
    // loop cannot return under the Stop: so the key acts once the box has closed. Pressed twice
    // it stops and starts again, as it does outside a box.
    // A firing whose handler throws ends the run with a box, where the timer once died silently
    // and left the window "Running" with Start doing nothing; Start works again.
    void aFiringThatFailsEndsTheRunWithABox() {
        test_support::Watchdog watchdog(std::chrono::seconds(30), "a firing that fails");
        test::FormFixture fixture;
        fixture.WriteSettings("Port=0\n");
        fixture.WriteFile("toggle.lxp", "StateChange = -0.01 0.05 FFFF0001 0\r\n");
        TMainForm window(fixture.Services({fixture.File("toggle.lxp")}));
        fixture.board_log->throw_on_write = true;

        window.bStartClick();
        QTRY_COMPARE_WITH_TIMEOUT(fixture.boxes.size(), std::size_t{1}, 5000);
        QCOMPARE(fixture.boxes[0].caption, QString("Error"));
        QCOMPARE(fixture.boxes[0].text,
                 QString("The run was stopped by an error: the board caught fire"));
        // The run's end follows its box at once (the box does not hold the timer thread).
        QTRY_VERIFY(!window.Program().Running());

        fixture.board_log->throw_on_write = false;
        const std::size_t calls = fixture.board_log->Calls().size();
        window.bStartClick();
        QVERIFY(window.Program().Running());
        QTRY_VERIFY2(fixture.board_log->Calls().size() > calls, "the new run does not fire");
        window.bStopClick();
        QCOMPARE(fixture.boxes.size(), std::size_t{1});
    }

    void f12InABoxTheTimerThreadWaitsForActsOnceItCloses_data() {
        QTest::addColumn<int>("presses");
        QTest::addColumn<bool>("running_after");
        QTest::newRow("once: stopped") << 1 << false;
        QTest::newRow("twice: stopped and started again") << 2 << true;
    }
    void f12InABoxTheTimerThreadWaitsForActsOnceItCloses() {
        QFETCH(int, presses);
        QFETCH(bool, running_after);
        test_support::Watchdog watchdog(std::chrono::seconds(30), "F12 in an error box");
        test::FormFixture fixture;
        fixture.WriteSettings("Port=0\n");
        // Relay 1 toggles every 50 ms, so every firing writes to the board.
        fixture.WriteFile("toggle.lxp", "StateChange = -0.01 0.05 FFFF0001 0\r\n");
        MainFormServices services = fixture.Services({fixture.File("toggle.lxp")});
        TMainForm* form = nullptr;
        int boxes = 0;
        bool running_under_box = false;
        bool first_box_closed = false;
        services.show_box = [&](const QString& caption, const QString& text) {
            QMessageBox box(QMessageBox::Critical, caption, text);
            if (++boxes == 1) {
                QTimer::singleShot(0, &box, [&] {
                    for (int i = 0; i < presses; ++i) {
                        QTest::keyClick(box.windowHandle(), Qt::Key_F12);
                    }
                    running_under_box = form->Program().Running();
                    box.accept();
                });
            } else {
                QTimer::singleShot(0, &box, &QMessageBox::accept);
            }
            box.exec();
            if (boxes == 1) first_box_closed = true;
        };
        TMainForm window(std::move(services));
        form = &window;
        fixture.board_log->fail_writes = true;

        window.bStartClick();
        QTRY_VERIFY_WITH_TIMEOUT(first_box_closed, 5000);
        // Nothing was carried out under the box; right after it, the key's commands were.
        QVERIFY(running_under_box);
        QCOMPARE(window.Program().Running(), running_after);
        const int boxes_when_closed = boxes;
        if (running_after) {
            QTRY_VERIFY2(boxes > boxes_when_closed, "the new run does not fire");
            window.bStopClick();
            QVERIFY(!window.Program().Running());
        } else {
            QTest::qWait(200);  // four periods of the entry
            QCOMPARE(boxes, boxes_when_closed);
        }
    }

    // F12 pressed in a box that File > Open's stop showed (the timer thread waited for it while
    // the UI thread turned its loop inside Open): the key acts once Open is over, on the program
    // it loaded, which then runs and fires. Carried out inside Open, the Start was undone by
    // Open's reset: "running" with the timer off.
    void f12InABoxShownInsideOpenActsAfterIt() {
        test_support::Watchdog watchdog(std::chrono::seconds(30), "F12 in a box inside Open");
        test::FormFixture fixture;
        fixture.WriteSettings("Port=0\n");
        fixture.WriteFile("toggle.lxp", "StateChange = -0.01 0.05 FFFF0001 0\r\n");
        fixture.WriteFile("other.lxp", "StateChange = -0.01 0.05 FFFF0002 0\r\n");
        MainFormServices services = fixture.Services({fixture.File("toggle.lxp")});
        TMainForm* form = nullptr;
        int boxes = 0;
        bool running_under_box = true;
        services.show_box = [&](const QString& caption, const QString& text) {
            QMessageBox box(QMessageBox::Critical, caption, text);
            if (++boxes == 1) {
                QTimer::singleShot(0, &box, [&] {
                    QTest::keyClick(box.windowHandle(), Qt::Key_F12);
                    running_under_box = form->Program().Running();
                    box.accept();
                });
            } else {
                QTimer::singleShot(0, &box, &QMessageBox::accept);
            }
            box.exec();
        };
        TMainForm window(std::move(services));
        form = &window;
        fixture.board_log->fail_writes = true;
        window.bStartClick();
        // The first firing's write fails; its box waits for the UI thread's loop, which turns
        // first inside Open's stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        QCOMPARE(boxes, 0);
        fixture.dialog_answers = {fixture.File("other.lxp")};
        window.OpenProject1Click();
        QCOMPARE(boxes, 1);
        // Open stopped the run, and the key did nothing inside it.
        QVERIFY(!running_under_box);
        QCOMPARE(window.ProjectPath(), fixture.File("other.lxp"));
        QTRY_VERIFY(window.Program().Running());
        const int boxes_after_open = boxes;
        QTRY_VERIFY2_WITH_TIMEOUT(boxes > boxes_after_open, "the new run does not fire", 5000);
        window.bStopClick();
        QVERIFY(!window.Program().Running());
    }
};

}  // namespace lexaro

QTEST_MAIN(lexaro::EngineSeamsTest)
#include "engine_seams_test.moc"
