#include "scheduling/time_order.h"

#include <algorithm>
#include <limits>

namespace lexaro {

void InsertByTime(ProgramEntry*& head, ProgramEntry* e, ProgramEntry* from) {
    const DateTime t = e->FireTime;
    if (!head) {
        head = e;
        e->Next = nullptr;
        e->Prev = nullptr;
        return;
    }
    if (head->FireTime > t) {
        e->Prev = nullptr;
        e->Next = head;
        head->Prev = e;
        head = e;
        return;
    }
    ProgramEntry* w = from ? from : head;
    while (w->Next && w->Next->FireTime < t) w = w->Next;
    e->Next = w->Next;
    e->Prev = w;
    w->Next = e;
    if (e->Next) e->Next->Prev = e;
}

// Inserting in row order, an entry with fire time t lands, among the entries with the same time:
//  - at the front of them when an earlier row fires before t (tie class 0; a later row lands in
//    front of an earlier one);
//  - as the list's head when every earlier row fires after t: it is the first of its time, and
//    stays in front of the entries of class 2 (tie class 1);
//  - directly behind that head when the earliest earlier row fires exactly at t (tie class 2;
//    again a later row lands in front of an earlier one).
ProgramEntry* ThreadByTime(const std::vector<ProgramEntry*>& row_order,
                           TimeOrderScratch& scratch) {
    auto& keys = scratch.keys;
    keys.clear();
    double earliest_before = std::numeric_limits<double>::infinity();
    std::int64_t row = 0;
    for (ProgramEntry* e : row_order) {
        const double t = e->FireTime;
        const int tie_class = earliest_before < t ? 0 : (earliest_before > t ? 1 : 2);
        keys.push_back({t, tie_class, row++, e});
        earliest_before = std::min(earliest_before, t);
    }
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        if (a.fire_time != b.fire_time) return a.fire_time < b.fire_time;
        if (a.tie_class != b.tie_class) return a.tie_class < b.tie_class;
        return a.row > b.row;
    });
    ProgramEntry* prev = nullptr;
    for (const auto& k : keys) {
        k.entry->Prev = prev;
        k.entry->Next = nullptr;
        if (prev) prev->Next = k.entry;
        prev = k.entry;
    }
    return keys.empty() ? nullptr : keys.front().entry;
}

}  // namespace lexaro
