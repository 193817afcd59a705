#pragma once

#include <cstdint>
#include <vector>

#include "scheduling/program_entry.h"

namespace lexaro {

// Sorted insertion into the time-ordered list starting at head. The entry goes in front of every
// entry with the same FireTime, except that it never goes in front of head: when head has the
// same FireTime it goes directly after head. The walk starts at from (head when none); from must
// not lie after the entry's place.
void InsertByTime(ProgramEntry*& head, ProgramEntry* entry, ProgramEntry* from = nullptr);

// Threads the entries (given in row order, FireTime set) into a time-ordered list, in exactly the
// order that inserting them one by one with InsertByTime gives, but in O(n log n). Returns the
// head. scratch is reused between calls so that a loop restart allocates nothing.
struct TimeOrderScratch {
    struct Key {
        double fire_time;
        int tie_class;
        std::int64_t row;
        ProgramEntry* entry;
    };
    std::vector<Key> keys;
};
ProgramEntry* ThreadByTime(const std::vector<ProgramEntry*>& row_order, TimeOrderScratch& scratch);

}  // namespace lexaro
