/*
 * Checks that ThreadByTime links a program's entries into the same time-ordered, doubly linked
 * list that inserting them one by one with InsertByTime gives, ties included. Rows owns the
 * entries, numbered by their position, and builds the list either way. ListFrom reads the list
 * back as row numbers and checks each back link on the way.
 */
#include "scheduling/time_order.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace lexaro {
namespace {

struct Rows {
    std::vector<std::unique_ptr<ProgramEntry>> storage;
    std::vector<ProgramEntry*> order;

    explicit Rows(const std::vector<double>& fire_times) {
        for (size_t i = 0; i < fire_times.size(); ++i) {
            storage.push_back(std::make_unique<ProgramEntry>());
            storage.back()->FireTime = NanosecondsFromSeconds(fire_times[i]);
            storage.back()->Row = static_cast<int>(i);
            order.push_back(storage.back().get());
        }
    }
    // Walks Next from the head and fails the test wherever an entry's Prev is not the entry
    // visited before it, so a list that is right forwards but broken backwards is caught.
    std::vector<int> ListFrom(const ProgramEntry* head) const {
        std::vector<int> rows;
        const ProgramEntry* prev = nullptr;
        for (const ProgramEntry* e = head; e; prev = e, e = e->Next) {
            EXPECT_EQ(e->Prev, prev) << "broken back link at row " << e->Row;
            rows.push_back(e->Row);
        }
        return rows;
    }
    std::vector<int> ByRepeatedInsert() {
        ProgramEntry* head = nullptr;
        for (ProgramEntry* e : order) InsertByTime(head, e);
        return ListFrom(head);
    }
    std::vector<int> ByThreading() {
        TimeOrderBuilder builder;
        return ListFrom(ThreadByTime(order, builder));
    }
};

TEST(InsertByTime, TieBreakNeverPassesTheHead) {
    struct Case {
        const char* name;
        std::vector<double> fire_times;
        std::vector<int> expected;
    };
    // A later equal time goes before the earlier ones but never ahead of the head. In {5, 5, 0,
    // 5}, row 2 becomes the head, so row 3 goes before row 0, giving 2, 3, 0, 1.
    const std::vector<Case> cases = {
        {"four at once", {0, 0, 0, 0}, {0, 3, 2, 1}},
        {"one earlier, three together", {0, 5, 5, 5}, {0, 3, 2, 1}},
        {"earlier entry arrives between equal ones", {5, 5, 0, 5}, {2, 3, 0, 1}},
        {"strictly ascending", {1, 2, 3}, {0, 1, 2}},
        {"strictly descending", {3, 2, 1}, {2, 1, 0}},
    };
    for (const auto& c : cases) {
        Rows rows(c.fire_times);
        EXPECT_EQ(rows.ByRepeatedInsert(), c.expected) << c.name;
        // Fresh entries, so the threading does not start from links the insertion left.
        Rows again(c.fire_times);
        EXPECT_EQ(again.ByThreading(), c.expected) << c.name;
    }
}

TEST(ThreadByTime, GivesTheOrderOfRepeatedInsertionOnRandomProgramsWithTies) {
    std::mt19937 random(20261217);
    for (int program = 0; program < 500; ++program) {
        // Sizes from 0 include the empty program, and times drawn only from 0 to distinct make
        // ties common.
        const int size = std::uniform_int_distribution<int>(0, 60)(random);
        const int distinct = std::uniform_int_distribution<int>(1, 6)(random);
        std::vector<double> fire_times;
        for (int i = 0; i < size; ++i)
            fire_times.push_back(std::uniform_int_distribution<int>(0, distinct)(random));
        Rows a(fire_times), b(fire_times);
        ASSERT_EQ(a.ByThreading(), b.ByRepeatedInsert()) << "program " << program;
    }
}

}  // namespace
}  // namespace lexaro
