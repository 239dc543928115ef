#pragma once
// A value per task kept from one scan of a watch to the next: tasks that a scan does not see
// again are dropped at its end. Lookups are binary searches; steady state allocates nothing.
#include <algorithm>
#include <cstddef>
#include <tuple>
#include <vector>

template <typename V> class TaskTable {
  public:
    void begin_scan() {
        for (Entry& e : entries_)
            e.seen = false;
    }

    // The value of the task (tid 0: the process itself), marked seen; a new one is V{} and
    // sets *added. Its index stays good until end_scan.
    V& find_or_add(int pid, int tid, bool* added, size_t* index = nullptr) {
        const auto old_end = entries_.begin() + static_cast<std::ptrdiff_t>(old_);
        auto it = std::lower_bound(entries_.begin(), old_end, std::make_tuple(pid, tid),
                                   [](const Entry& e, const std::tuple<int, int>& key) {
                                       return std::make_tuple(e.pid, e.tid) < key;
                                   });
        *added = it == old_end || it->pid != pid || it->tid != tid;
        if (!*added) {
            it->seen = true;
            if (index) *index = static_cast<size_t>(it - entries_.begin());
            return it->value;
        }
        entries_.push_back(Entry{pid, tid, V{}, true});
        if (index) *index = entries_.size() - 1;
        return entries_.back().value;
    }

    // Drops the values this scan did not see (and of a task seen twice, one), passing each to
    // `drop`.
    template <typename F> void end_scan(F drop) {
        // Only this scan's new tasks are out of order; std::sort needs no buffer of its own.
        if (entries_.size() > old_)
            std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
                return std::make_tuple(a.pid, a.tid) < std::make_tuple(b.pid, b.tid);
            });
        size_t kept = 0;
        for (size_t i = 0; i < entries_.size(); ++i) {
            Entry& e = entries_[i];
            const bool twice =
                kept > 0 && entries_[kept - 1].pid == e.pid && entries_[kept - 1].tid == e.tid;
            if (!e.seen || twice)
                drop(e.value);
            else
                entries_[kept++] = e;
        }
        entries_.resize(kept);
        old_ = kept;
    }

    V& at(size_t index) { return entries_[index].value; }

    template <typename F> void for_each(F f) {
        for (Entry& e : entries_)
            f(e.value);
    }
    size_t size() const { return entries_.size(); }

  private:
    struct Entry {
        int pid, tid;
        V value;
        bool seen;
    };
    std::vector<Entry> entries_; // sorted by pid and tid up to old_, then this scan's new ones
    size_t old_ = 0;
};
