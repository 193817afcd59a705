// Editing in the grid while a program runs in real time on the timer thread: adding,
// deleting, shifting, pattern keys, editing and painting never crash, a deleted entry never
// fires once its deletion has returned, and the green row names the row that fired last.
#include <QScrollArea>
#include <QTest>
#include <algorithm>
#include <mutex>
#include <thread>

#include "scheduling/tTProg.h"
#include "ui/ProgramGrid.h"
#include "ui/lxTimeDlg.h"

using namespace lexaro;

namespace {

// Each entry carries its own id in bits 8 to 15 of its pattern, which the grid's pattern keys
// 1 to 9 never touch.
PatternWord Tagged(int id) {
    return PatternKeepAll | static_cast<PatternWord>(id) << 8;
}
int IdOf(PatternWord word) {
    return static_cast<int>(word >> 8 & 0xFF);
}

class FiringLog {
  public:
    void Add(PatternWord word) {
        std::lock_guard lock(mutex_);
        ids_.push_back(IdOf(word));
    }
    size_t Size() const {
        std::lock_guard lock(mutex_);
        return ids_.size();
    }
    std::vector<int> From(size_t first) const {
        std::lock_guard lock(mutex_);
        return {ids_.begin() + static_cast<std::ptrdiff_t>(first), ids_.end()};
    }

  private:
    mutable std::mutex mutex_;
    std::vector<int> ids_;
};

class NewGroup : public ProgramGridHost {
  public:
    int next_id = 1;
    TimeParts NewStart() const override { return {0, 0, 0, 2}; }
    PatternWord NewPattern() const override { return Tagged(next_id); }
    void WithKeyboardOff(const std::function<void()>& dialog) override { dialog(); }
};

}  // namespace

class ProgramGridRunTest : public QObject {
    Q_OBJECT

  private slots:
    void edits_during_a_run() {
        TlxProgram program;
        FiringLog log;
        program.SetOnStep([&](PatternWord word) { log.Add(word); });
        NewGroup group;
        QScrollArea box;
        auto* grid = new TProgramGrid;
        grid->SetProgram(&program);
        grid->SetHost(&group);
        box.setWidget(grid);
        // A dialog confirmed at once, with the entry's values moved one step.
        grid->SetDialogRunner([](TlxTimeDlg& dialog) {
            dialog.LoadStart(-0.003);
            dialog.LoadInterval(0.002);
            dialog.Button1Click();
            return true;
        });

        for (; group.next_id <= 20; ++group.next_id) grid->AddEntry();
        for (int row = 0; row < program.EntryCount(); ++row) {
            program.Entry(row).Interval.store(0.001 * (1 + row % 3));
        }
        program.SetLoop(true);
        program.StartRun();
        QVERIFY(program.Running());

        // Each deleted entry's id, and the length of the log when its deletion returned.
        std::vector<std::pair<int, size_t>> deleted;
        for (int step = 0; step < 300; ++step) {
            grid->SetRow(step * 7 % grid->RowCount());
            switch (step % 6) {
                case 0:
                    if (group.next_id < 250) {
                        grid->AddEntry();
                        ++group.next_id;
                    }
                    break;
                case 1:
                    if (program.EntryCount() > 5) {
                        const int id = IdOf(program.Entry(grid->Row()).Pattern);
                        grid->DeleteSelected();
                        deleted.emplace_back(id, log.Size());
                    }
                    break;
                case 2:
                    QTest::keyClick(grid, step % 12 == 2 ? Qt::Key_Up : Qt::Key_Down,
                                    Qt::ControlModifier);
                    break;
                case 3:
                    QTest::keyClicks(grid, "139");
                    break;
                case 4:
                    grid->EditSelected();
                    break;
                case 5:
                    grid->grab();
                    break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        // A quiet spell, then the green row (CurrentIndex) must name the entry that fired last.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        program.StopRun();
        const std::vector<int> fired = log.From(0);
        QVERIFY(fired.size() > 100);
        QCOMPARE(IdOf(program.Entry(program.CurrentIndex()).Pattern), fired.back());

        QVERIFY(deleted.size() > 5);
        for (const auto& [id, at] : deleted) {
            const auto later =
                std::find(fired.begin() + static_cast<std::ptrdiff_t>(at), fired.end(), id);
            QVERIFY2(later == fired.end(), "a deleted entry fired");
        }
        QCOMPARE(grid->RowCount(), program.EntryCount());
    }
};

QTEST_MAIN(ProgramGridRunTest)
#include "program_grid_run_test.moc"
