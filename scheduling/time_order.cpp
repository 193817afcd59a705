#include "scheduling/time_order.h"

#include <algorithm>

namespace lexaro {

void InsertByTime(ProgramEntry*& head, ProgramEntry* e, ProgramEntry* from) {
    const Nanoseconds t = e->FireTime;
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
void TimeOrderBuilder::Clear() {
    keys_.clear();
    any_ = false;
}

void TimeOrderBuilder::Add(ProgramEntry* entry, Nanoseconds t) {
    const std::uint64_t tie_class = !any_ ? 1 : earliest_ < t ? 0 : (earliest_ > t ? 1 : 2);
    const std::uint64_t row_countdown = (std::uint64_t{1} << 40) - 1 - keys_.size();
    keys_.push_back({t, (tie_class << 40) | row_countdown, entry});
    if (!any_ || t < earliest_) earliest_ = t;
    any_ = true;
}

ProgramEntry* TimeOrderBuilder::Thread() {
    std::sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) {
        return a.fire_time < b.fire_time || (a.fire_time == b.fire_time && a.tie < b.tie);
    });
    ProgramEntry* prev = nullptr;
    for (const Key& k : keys_) {
        k.entry->Prev = prev;
        k.entry->Next = nullptr;
        if (prev) prev->Next = k.entry;
        prev = k.entry;
    }
    return keys_.empty() ? nullptr : keys_.front().entry;
}

ProgramEntry* ThreadByTime(const std::vector<ProgramEntry*>& row_order, TimeOrderBuilder& builder) {
    builder.Clear();
    for (ProgramEntry* e : row_order) builder.Add(e, e->FireTime);
    return builder.Thread();
}

}  // namespace lexaro
