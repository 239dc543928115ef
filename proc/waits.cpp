/*
 * Turns the text of a task's syscall, fd, fdinfo and mountinfo files into what it waits on. For a
 * descriptor, read_fd_file gives the file's name and mount id, and find_mount looks that id up in
 * the task's own mountinfo; a device number or a path can lead to a mount as well. The three
 * searches share find_mount_line, which reads the table and leaves the choice of line to a
 * predicate. proc_hides_tasks uses the same steps on the reader itself, to learn the mount options
 * of the tree it scans.
 */
#include "proc/waits.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "proc/procfs.h"

namespace {

constexpr size_t kFdinfoSize = 4096;
constexpr size_t kMountinfoChunk = 16384;

// A space-separated field of a mountinfo line, with the kernel's octal escapes (\040 for a
// space, \011, \012, \134) undone.
std::string unescape(const char* p, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // The first digit stops at 3 so that the value fits a byte (\377 is 255). For \040 the sum
        // is 0 * 64 + 4 * 8 + 0 = 32, a space. A backslash without three such digits after it is
        // copied as it is.
        if (p[i] == '\\' && i + 3 < n && p[i + 1] >= '0' && p[i + 1] <= '3' && p[i + 2] >= '0' &&
            p[i + 2] <= '7' && p[i + 3] >= '0' && p[i + 3] <= '7') {
            out +=
                static_cast<char>((p[i + 1] - '0') * 64 + (p[i + 2] - '0') * 8 + (p[i + 3] - '0'));
            i += 3;
        } else {
            out += p[i];
        }
    }
    return out;
}

// Compares the whole number before the first space, so id 2 does not match a line that starts with
// 25, and other lines need no full parse.
bool line_has_id(const char* line, size_t len, long long id) {
    long long v;
    const char* space = static_cast<const char*>(std::memchr(line, ' ', len));
    return space && decimal_integer(line, space, &v) && v == id;
}

// The first mountinfo line of the task for which `wanted(line, len)` holds, parsed.
template <typename F>
bool find_mount_line(int proc_fd, const char* task_dir, F wanted, MountEntry* mount) {
    char path[64];
    std::snprintf(path, sizeof path, "%s/mountinfo", task_dir);
    int fd = open_file_at(proc_fd, path);
    if (fd < 0) return false;
    // Read in chunks: a mount table can be large, and only one line of it is wanted.
    char buf[kMountinfoChunk];
    size_t have = 0;
    bool skipping = false, found = false;
    for (;;) {
        // There is always room left in the buffer here, since a full one is emptied below; a
        // result of 0 therefore means the end of the file.
        ssize_t n = read(fd, buf + have, sizeof buf - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The last line may lack its newline and is then still in the buffer.
            if (have > 0 && !skipping && wanted(buf, have))
                found = parse_mountinfo_line(buf, have, mount);
            break;
        }
        have += static_cast<size_t>(n);
        char* start = buf;
        const char* end = buf + have;
        while (char* lf = static_cast<char*>(std::memchr(start, '\n', end - start))) {
            const size_t len = static_cast<size_t>(lf - start);
            // A line that is wanted but does not parse does not end the search.
            if (!skipping && wanted(start, len) && parse_mountinfo_line(start, len, mount)) {
                found = true;
                break;
            }
            // This newline ends the overlong line; the next line is judged normally again.
            skipping = false;
            start = lf + 1;
        }
        if (found) break;
        const size_t rest = static_cast<size_t>(end - start);
        if (rest == sizeof buf) {
            skipping = true; // a line longer than the buffer: passed over
            have = 0;
        } else {
            // Moves the incomplete last line to the front, so that the next read continues it.
            std::memmove(buf, start, rest);
            have = rest;
        }
    }
    close(fd);
    return found;
}

} // namespace

// Packs the number as major << 20 | minor, with 12 bits for the major and 20 for the minor: 8:1
// becomes 8 * 1048576 + 1 = 8388609. Larger parts are refused, as they would run into each other
// or out of the 32 bits.
bool parse_device(const char* p, size_t n, unsigned* dev) {
    const char* colon = static_cast<const char*>(std::memchr(p, ':', n));
    long long major, minor;
    if (!colon || !decimal_integer(p, colon, &major) ||
        !decimal_integer(colon + 1, p + n, &minor) || major >= (1 << 12) || minor >= (1 << 20))
        return false;
    *dev = static_cast<unsigned>(major << 20 | minor);
    return true;
}

bool parse_syscall(const char* text, SyscallState* state) {
    *state = SyscallState{};
    const char* end = text + std::strcspn(text, " \n");
    const bool negative = *text == '-';
    long long nr;
    // The only negative number accepted is -1; a word such as "running" fails here too.
    if (!decimal_integer(text + negative, end, &nr) || nr > LONG_MAX || (negative && nr != 1))
        return false;
    state->nr = negative ? -1 : static_cast<long>(nr);
    if (!negative) {
        // " 0x..." at p: its value, and p past it; false (p as it was) when there is none.
        const auto hex = [](const char** p, unsigned long long* v) {
            if (**p != ' ' || std::strncmp(*p + 1, "0x", 2) != 0) return false;
            const char* digits = *p + 3;
            char* after = nullptr;
            // strtoull reports an overflow only through errno, so it must be cleared first. It
            // also skips leading blanks and takes a sign, which the test below rules out.
            errno = 0;
            const unsigned long long value = std::strtoull(digits, &after, 16);
            if (after == digits || errno != 0 || *digits == '-' || *digits == '+' ||
                *digits == ' ' || (*after != ' ' && *after != '\n' && *after != '\0'))
                return false;
            *v = value;
            *p = after;
            return true;
        };
        // The arguments; the first must be there, for the calls that name a descriptor by it.
        const char* p = end;
        while (state->nargs < 6 && hex(&p, &state->args[state->nargs]))
            ++state->nargs;
        if (state->nargs == 0) return false;
        // The two pointers count only after all six arguments and only as a pair; if the second is
        // missing, the first is reset.
        state->pointers = state->nargs == 6 && hex(&p, &state->sp) && hex(&p, &state->pc);
        if (!state->pointers) state->sp = 0;
    }
    // FNV-1a of the line: the call, its arguments, and the stack and instruction pointers.
    unsigned long long h = 14695981039346656037ULL;
    for (const char* p = text; *p && *p != '\n'; ++p)
        h = (h ^ static_cast<unsigned char>(*p)) * 1099511628211ULL;
    state->line = h;
    state->known = true;
    return true;
}

// Fields 0 to 5 are fixed, optional ones are skipped up to the lone dash, and the type, source and
// super options become fields 6 to 8. So "25 1 8:1 / /data rw shared:1 - ext4 /dev/sda1 rw" gives
// id 25, path /data and type ext4. The super options may be absent. On false, the mount is left
// untouched.
bool parse_mountinfo_line(const char* line, size_t len, MountEntry* mount) {
    // id parent major:minor root mount-point options [optional...] - fstype source super-options
    const char* end = line + len;
    const char* fields[12];
    size_t lengths[12];
    int count = 0;
    const char* p = line;
    bool dash = false;
    int after_dash = 0;
    while (p < end && count < 12) {
        const char* space = static_cast<const char*>(std::memchr(p, ' ', end - p));
        const char* field_end = space ? space : end;
        const size_t n = static_cast<size_t>(field_end - p);
        // A dash counts as the separator only after the six fixed fields.
        if (!dash && count >= 6 && n == 1 && *p == '-') {
            dash = true;
        } else if (!dash && count >= 6) {
            // an optional field (shared:N, master:N): not kept
        } else {
            fields[count] = p;
            lengths[count] = n;
            ++count;
            if (dash) ++after_dash;
        }
        if (dash && after_dash == 3) break;
        p = space ? space + 1 : end;
    }
    if (!dash || after_dash < 2 || count < 8) return false;
    long long id;
    unsigned dev;
    if (!decimal_integer(fields[0], fields[0] + lengths[0], &id) ||
        !parse_device(fields[2], lengths[2], &dev))
        return false;
    mount->id = id;
    mount->dev = dev;
    mount->path = unescape(fields[4], lengths[4]);
    mount->fstype = unescape(fields[6], lengths[6]);
    mount->source = unescape(fields[7], lengths[7]);
    if (count > 8)
        mount->options.assign(fields[8], lengths[8]);
    else
        mount->options.clear();
    return true;
}

// The link decides success; without a readable mnt_id in fdinfo the result is still true, with -1
// as the id.
bool read_fd_file(int proc_fd, const char* task_dir, int fd, std::string* file, long long* mnt_id) {
    char path[96], target[PATH_MAX];
    std::snprintf(path, sizeof path, "%s/fd/%d", task_dir, fd);
    if (read_proc_link(proc_fd, path, target, sizeof target) < 0) return false;
    file->assign(target);
    *mnt_id = -1;
    char info[kFdinfoSize];
    long long id;
    std::snprintf(path, sizeof path, "%s/fdinfo/%d", task_dir, fd);
    if (read_proc_once(proc_fd, path, info, sizeof info) > 0 && field_integer(info, "mnt_id", &id))
        *mnt_id = id;
    return true;
}

bool find_mount(int proc_fd, const char* task_dir, long long mnt_id, MountEntry* mount) {
    return find_mount_line(
        proc_fd, task_dir,
        [mnt_id](const char* line, size_t len) { return line_has_id(line, len, mnt_id); }, mount);
}

// Several mounts can show the same device; the first in the table is taken.
bool find_mount_of_device(int proc_fd, const char* task_dir, unsigned dev, MountEntry* mount) {
    return find_mount_line(
        proc_fd, task_dir,
        [dev](const char* line, size_t len) {
            // id parent MAJOR:MINOR ...
            const char* end = line + len;
            const char* p = line;
            for (int field = 0; field < 2 && p; ++field) {
                p = static_cast<const char*>(std::memchr(p, ' ', static_cast<size_t>(end - p)));
                if (p) ++p;
            }
            if (!p) return false;
            const char* space =
                static_cast<const char*>(std::memchr(p, ' ', static_cast<size_t>(end - p)));
            unsigned d;
            return space && parse_device(p, static_cast<size_t>(space - p), &d) && d == dev;
        },
        mount);
}

// The predicate records the best match itself and returns false for every line, so that the whole
// table is read: the longest mount point wins, wherever it stands.
bool find_mount_holding(int proc_fd, const char* task_dir, const std::string& path,
                        MountEntry* mount) {
    size_t best = 0;
    bool found = false;
    find_mount_line(
        proc_fd, task_dir,
        [&](const char* line, size_t len) {
            MountEntry m;
            if (!parse_mountinfo_line(line, len, &m)) return false;
            // The root counts as length 0, so that path[0] is the slash tested below. For the path
            // /mnt/ab, the mount point /mnt/a has n = 6 and path[6] is 'b', so it does not hold
            // it.
            const size_t n = m.path == "/" ? 0 : m.path.size();
            // At a component boundary; of equal points the later mount is the one on top.
            if (path.compare(0, n, m.path, 0, n) == 0 && (path.size() == n || path[n] == '/') &&
                (!found || n >= best)) {
                best = n;
                *mount = std::move(m);
                found = true;
            }
            return false;
        },
        mount);
    return found;
}

// Finds the tree's mount through the reader's own descriptor tree_fd, listed under "self" of
// self_proc_fd. If any step of that fails, the answer is false.
bool proc_hides_tasks(int self_proc_fd, int tree_fd) {
    if (reader_is_root()) return false;
    std::string link;
    long long mnt_id = -1;
    MountEntry mount;
    if (!read_fd_file(self_proc_fd, "self", tree_fd, &link, &mnt_id) || mnt_id < 0 ||
        !find_mount(self_proc_fd, "self", mnt_id, &mount) || mount.fstype != "proc")
        return false;
    // The added commas let each option be found by its full name, first and last included, and
    // give every value an end. With "rw,hidepid=2,gid=27" the level is "2", and members of group
    // 27 get false.
    const std::string options = "," + mount.options + ",";
    const size_t hidepid = options.find(",hidepid=");
    if (hidepid == std::string::npos) return false;
    const size_t value = hidepid + 9;
    const std::string level = options.substr(value, options.find(',', value) - value);
    if (level == "0" || level == "off") return false;
    const size_t gid_at = options.find(",gid=");
    if (gid_at != std::string::npos) {
        const size_t from = gid_at + 5;
        const std::string digits = options.substr(from, options.find(',', from) - from);
        long long gid;
        if (decimal_integer(digits.data(), digits.data() + digits.size(), &gid) &&
            reader_in_group(gid))
            return false;
    }
    return true;
}
