/*
 * Parses stat text held in memory by first finding the last ")", which fixes where the state and
 * the numbered fields begin. A bounded cursor then reads the fields in order, so each one must
 * parse before the next can be reached. A separate check turns folder names into pids.
 */
#include "proc/stat.h"

#include <climits>
#include <cstring>

namespace {

// A cursor over [at, end) that reads numbers as sscanf's "%llu" would, without needing a
// terminator: blanks, an optional sign, at least one digit.
struct Fields {
    const char* at;
    const char* end;

    bool number(unsigned long long* value) {
        while (at < end && (*at == ' ' || (*at >= '\t' && *at <= '\r')))
            ++at;
        const bool negative = at < end && *at == '-';
        if (at < end && (*at == '-' || *at == '+')) ++at;
        // The caller's value is left untouched on failure.
        if (at == end || *at < '0' || *at > '9') return false;
        unsigned long long v = 0;
        bool overflow = false;
        for (; at < end && *at >= '0' && *at <= '9'; ++at) {
            const unsigned digit = static_cast<unsigned>(*at - '0');
            // Tested before the multiplication can wrap; the loop still runs on, to leave the
            // cursor after the last digit.
            if (v > (ULLONG_MAX - digit) / 10) overflow = true;
            v = v * 10 + digit;
        }
        *value = overflow ? ULLONG_MAX : negative ? 0 - v : v;
        return true;
    }
};

// Forwards with memchr: a scan reads this of every task, and memchr is the faster search.
const char* last_close_paren(const char* text, size_t size) {
    const char* last = nullptr;
    const char* end = text + size;
    for (const char* p = text; p < end; ++p) {
        p = static_cast<const char*>(std::memchr(p, ')', static_cast<size_t>(end - p)));
        if (!p) break;
        last = p;
    }
    return last;
}

} // namespace

bool parse_proc_stat(const char* text, size_t size, bool full, ProcStat* st) {
    const char* end = text + size;
    const char* close = last_close_paren(text, size);
    // In "7 (a) b) S 1" the last ")" follows b, so close[2] is S and the cursor starts at " 1",
    // field 4.
    if (!close || end - close < 3 || close[1] != ' ') return false;
    st->state = close[2];
    if (!full && st->state != 'D') return true;
    st->comm[0] = '\0';
    const void* open = std::memchr(text, '(', static_cast<size_t>(close - text));
    if (open) {
        const char* name = static_cast<const char*>(open) + 1;
        size_t n = static_cast<size_t>(close - name);
        if (n > sizeof st->comm - 1) n = sizeof st->comm - 1;
        std::memcpy(st->comm, name, n);
        st->comm[n] = '\0';
    }
    Fields fields{close + 3, end};
    for (int field = 4; field <= 22; ++field) {
        unsigned long long v;
        // The state, the name and perhaps the flags are already written when this fails.
        if (!fields.number(&v)) return false;
        if (field == 9) st->flags = static_cast<unsigned long>(v);
        if (field == 20) st->threads = static_cast<long>(v);
        if (field == 22) st->start_ticks = v;
    }
    st->cpu = -1;
    for (int field = 23; field <= 39; ++field) {
        unsigned long long v;
        // From here a missing field only leaves the CPU unknown.
        if (!fields.number(&v)) return true;
        // "-1" comes out of number() as ULLONG_MAX, fails this test and leaves cpu at -1.
        if (field == 39 && v <= INT_MAX) st->cpu = static_cast<int>(v);
    }
    return true;
}

bool proc_entry_pid(const char* name, int* pid) {
    if (*name < '1' || *name > '9') return false;
    long long v = 0;
    for (; *name; ++name) {
        if (*name < '0' || *name > '9') return false;
        v = v * 10 + (*name - '0');
        // Checked at each digit, so v cannot outgrow a long long however long the name is.
        if (v > INT_MAX) return false;
    }
    *pid = static_cast<int>(v);
    return true;
}
