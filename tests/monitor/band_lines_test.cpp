// The details band's lines fitted to a width: paths lose their middle first, the rest of the
// line stays whole. Without a font every byte is 8 pixels wide. And which lines the band
// says: the selected process's threads and the cause first, when more have something to say.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "monitor/band.h"
#include "toolkit/polished.h"

namespace {

// Table-driven checks of the text the details band shows, from cutting one string to a width up to
// choosing the lines. The first two tests give plain strings and hand-made lines to the fitting
// functions. The next passes records and a context straight to details_band. The last builds a
// whole TaskScan, lets the row's function change it, turns it into details with read_details and
// only then asks for the band. Both band tests compare through said(), which removes what changes
// from run to run.
struct MiddleRow {
    const char* name;
    std::string text;
    int max;
    std::string fitted;
};

// The ellipsis takes three bytes, and what remains is split between the two ends, the end getting
// the odd byte. At 64 pixels 8 bytes fit, so 5 are kept: "/s" and "ata". At 80 pixels 7 are kept:
// "/ab" and "/xyz". Below 24 pixels the ellipsis no longer fits and the text is simply cut, so 16
// pixels give "/a".
TEST(FitMiddle, KeepsBeginningAndEnd) {
    const MiddleRow rows[] = {
        {"fits", "/srv/data", 72, "/srv/data"},
        {"one byte too wide", "/srv/data", 64, "/s...ata"},
        {"end gets the odd byte", "/abcdefgh/xyz", 80, "/ab.../xyz"},
        {"only the ellipsis", "/abcdefgh", 24, "..."},
        {"not even the ellipsis", "/abcdefgh", 16, "/a"},
        {"nothing", "/abcdefgh", 0, ""},
    };
    const SStyle s;
    for (const MiddleRow& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string got = xf::fit_middle(s, r.text, r.max);
        EXPECT_EQ(got, r.fitted);
        // Checks the width apart from the expected text, so a wrong row in the table cannot hide a
        // result that is too wide. The max with 0 lets a negative width stand for no room.
        EXPECT_LE(8 * static_cast<int>(got.size()), std::max(r.max, 0));
    }
}

struct LineRow {
    const char* name;
    // Each piece is a text and a flag; true marks a path, which may lose its middle, and false
    // marks text that is kept whole while shortening a path is enough.
    BandLine line;
    int room;
    std::string fitted;
};

// With 15 bytes of room, "file " and " on x" take 10, so the path gets 5 and becomes "/...x". With
// two paths the longer one pays: 30 bytes must become 20, so the 17-byte path shrinks to 7 as
// "/l.../x" and "/mnt" stays. When no path can give enough, the whole line is cut at its end and
// the ellipsis counts in the room: 9 bytes and three dots for 12.
TEST(FitBandLine, PathsGiveWayFirst) {
    const LineRow rows[] = {
        {"fits whole", {{"file ", false}, {"/a/b", true}}, 72, "file /a/b"},
        {"the path loses its middle",
         {{"file ", false}, {"/0123456789/x", true}, {" on x", false}},
         8 * 15,
         "file /...x on x"},
        {"the wider path alone",
         {{"file ", false}, {"/long/long/long/x", true}, {" on ", false}, {"/mnt", true}},
         8 * 20,
         "file /l.../x on /mnt"},
        {"no path: the line is cut", {{"pid 1 (a): blocked 1.0s", false}}, 8 * 10, "pid 1 (..."},
        {"paths too short to help: cut",
         {{"a very long fixed text ", false}, {"/ab", true}},
         8 * 12,
         "a very lo..."},
    };
    const SStyle s;
    for (const LineRow& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string got = fit_band_line(s, r.line, r.room);
        EXPECT_EQ(got, r.fitted);
        EXPECT_LE(8 * static_cast<int>(got.size()), r.room);
    }
}

} // namespace

namespace {

struct ContextRow {
    const char* name;
    int count;    // of the two records below
    int selected; // -1: none
    // Positions in the list counted from 1, both ends included; an empty list is 1 to 0.
    int first, last;
    bool example;
    BandContext context;
    std::vector<std::string> lines; // the non-empty ones; "scanned " stands for any time
};

// Reduces the band to what a test can compare: the pieces of a line are joined, empty lines are
// dropped and the time of the scan is cut off.
std::vector<std::string> said(const std::vector<BandLine>& lines) {
    std::vector<std::string> out;
    for (const BandLine& line : lines) {
        std::string text = band_text(line);
        const size_t at = text.find("scanned ");
        // The 8 is the length of "scanned ", so the word and its space stay and prove that the
        // time was said. Text before it on the same line stays too, as in the row with 144 not
        // listed.
        if (at != std::string::npos) text = text.substr(0, at + 8);
        if (!text.empty()) out.push_back(text);
    }
    return out;
}

// Covers what the band says about the list as a whole. A selected row takes precedence over the
// message about a process that went, and example data with paused rescans gets one line with no
// scan time.
TEST(DetailsBand, TellsWhatTheRowsDoNot) {
    dst_t records[2] = {{4321, "dd", "wait_on_page", 183.4}, {9876, "rsync", "do_sys_poll", 42.0}};
    records[0].blocked = 183.4;
    BandContext over;
    // Two rows are listed out of these 146, which gives the 144 in the expected line.
    over.total = 146;
    BandContext rescanning;
    // This flag alone makes the difference between the first two rows: with nothing stuck the band
    // is empty without it and tells the scan time with it.
    rescanning.keep_time = true;
    BandContext gone;
    gone.gone = "pid 17 (cat)";
    BandContext paused;
    paused.paused = true;
    const ContextRow rows[] = {
        {"nothing stuck, no rescans", 0, -1, 1, 0, false, {}, {}},
        {"nothing stuck, rescans go on", 0, -1, 1, 0, false, rescanning, {"scanned "}},
        {"more found than listed",
         2,
         -1,
         1,
         2,
         false,
         over,
         {"rows 1-2 of 146, 144 not listed (hangscope-why lists them all), scanned "}},
        {"the selected process went",
         1,
         -1,
         1,
         1,
         false,
         gone,
         {"pid 17 (cat) is no longer listed: it ended or is no longer stuck", "scanned "}},
        {"the one that went, and nothing else stuck",
         0,
         -1,
         1,
         0,
         false,
         gone,
         {"pid 17 (cat) is no longer listed: it ended or is no longer stuck", "scanned "}},
        {"a row selected says more than the one that went",
         2,
         0,
         1,
         2,
         false,
         gone,
         {"pid 4321 (dd): 1 of 1 thread stuck, blocked 183.4s, system call unknown",
          "no file or mount known", "scanned "}},
        {"example data while rescans wait",
         2,
         -1,
         1,
         2,
         true,
         paused,
         {"example data, not a scan; rescans wait for Refresh"}},
    };
    for (const ContextRow& r : rows) {
        SCOPED_TRACE(r.name);
        DstDetails details;
        details.example = r.example;
        // One wait for each record, left empty on purpose: the selected process then reads "system
        // call unknown" and "no file or mount known".
        details.waits.resize(static_cast<size_t>(r.count));
        const std::vector<BandLine> lines =
            details_band(records, r.count, r.selected, details, r.first, r.last, r.context);
        // The number of lines is fixed, with empty ones filling up the rest, so it is checked
        // before said() drops them.
        EXPECT_EQ(lines.size(), static_cast<size_t>(kDetailLines));
        EXPECT_EQ(said(lines), r.lines);
    }
}

} // namespace

namespace {

// A process of four threads, three of them stuck reading files of a FUSE mount (or of the ext4
// on a loop device whose image lies there); what each case adds to that scan.
struct CauseRow {
    const char* name;
    // Runs on the finished base scan, just before read_details. A plain function pointer is enough
    // because the lambdas capture nothing.
    void (*add)(TaskScan* scan);
    int selected;                   // -1: none
    std::vector<std::string> lines; // the non-empty ones; "scanned " stands for any time
    int count = 1;                  // of the records listed
};

// Device numbers of the two mounts. The FUSE one is also the connection's id, which is why the
// expected abort path contains 45.
constexpr unsigned kFuseDev = 45, kLoopDev = 7u << 20;

// The process name is "io" for every task, while comm names the thread. The mount is an index into
// the scan's mounts, and the file is chosen to lie on it: 1 is the ext4 mount, anything else gets
// the FUSE path.
StuckTask task(int pid, int tid, const char* comm, double blocked, int mount, char state = 'D') {
    StuckTask t;
    t.pid = pid;
    t.tid = tid;
    t.state = state;
    std::snprintf(t.comm, sizeof t.comm, "%s", comm);
    std::snprintf(t.process, sizeof t.process, "io");
    t.blocked_seconds = blocked;
    t.syscall_name = "read";
    t.file = mount == 1 ? "/mnt/img/x" : "/srv/fuse/a";
    t.mount = mount;
    return t;
}

// Attaches a connection to mount 0, where the base tasks are stuck. An empty server list has two
// meanings, told apart by known: nobody holds the connection, or the holders could not be
// determined.
void hung_connection_held_by(TaskScan* scan, std::vector<FuseServer> servers, bool known = true) {
    FuseConnection c;
    c.id = kFuseDev;
    c.waiting = 3;
    c.mount = 0;
    c.servers_known = known;
    c.servers = std::move(servers);
    scan->fuse.push_back(c);
}

FuseServer stopped_sshfs() {
    FuseServer s;
    s.pid = 4211;
    std::snprintf(s.name, sizeof s.name, "sshfs");
    s.state = 'T';
    return s;
}

// Each caller is a process of its own, with pid equal to tid from 600 up, so none is taken for a
// thread of process 500. State S keeps them out of the busiest mount's count, which stays at 3.
void stat_callers(TaskScan* scan, int n) {
    for (int i = 0; i < n; ++i)
        scan->tasks.push_back(task(600 + i, 600 + i, "stat", 5, 0, 'S'));
}

// Moves only the tasks already in the scan, so anything added later stays on the mount it was
// given.
void on_the_loop_mount(TaskScan* scan) {
    for (StuckTask& t : scan->tasks) {
        t.mount = 1;
        t.file = "/mnt/img/x";
    }
}

TEST(DetailsBand, NamesTheThreadsAndTheCauseFirst) {
    // The named thread and "+2 more" add up to the 3 stuck ones; the fourth thread is not stuck.
    const std::string thread_line = "pid 500 (io): 3 of 4 threads stuck (tid 501 io-worker, +2 "
                                    "more), blocked 20.0s, in read";
    const std::string file_line = "file /srv/fuse/a on mount /srv/fuse (fuse.sshfs host:/)";
    const std::string busiest = "mount /srv/fuse (fuse.sshfs host:/): 3 tasks stuck, longest 20.0s";
    const CauseRow rows[] = {
        {"the stuck threads, longest-blocked first",
         [](TaskScan*) {},
         0,
         {thread_line, file_line, busiest, "scanned "}},
        {"a stopped server comes before the busiest mount",
         [](TaskScan* s) { hung_connection_held_by(s, {stopped_sshfs()}); },
         0,
         {thread_line, file_line, "server 4211 sshfs stopped", "scanned "}},
        {"servers",
         [](TaskScan* s) {
             FuseServer child = stopped_sshfs();
             child.pid = 4212;
             child.state = 'S';
             hung_connection_held_by(s, {stopped_sshfs(), child});
         },
         0,
         {thread_line, file_line, "servers 4211 sshfs stopped, 4212 sshfs sleeping", "scanned "}},
        {"no process holds the connection",
         [](TaskScan* s) { hung_connection_held_by(s, {}); },
         0,
         {thread_line, file_line,
          "no process holds its FUSE connection: only aborting it releases the waiters (echo 1 "
          "> /sys/fs/fuse/connections/45/abort)",
          "scanned "}},
        {"the servers not known",
         [](TaskScan* s) { hung_connection_held_by(s, {}, false); },
         0,
         {thread_line, file_line, "server not known", "scanned "}},
        {"the waiters in state S before the time",
         [](TaskScan* s) {
             hung_connection_held_by(s, {stopped_sshfs()});
             // The waiters take the last line here, and the scan time gives way to them.
             stat_callers(s, 5);
         },
         0,
         {thread_line, file_line, "server 4211 sshfs stopped",
          "and 5 tasks wait on FUSE servers in state S"}},
        {"nothing selected: the waiters after the busiest mount",
         [](TaskScan* s) {
             hung_connection_held_by(s, {stopped_sshfs()});
             stat_callers(s, 1);
         },
         -1,
         {busiest, "and 1 task waits on a FUSE server in state S", "scanned "}},
        {"a loop device's image on the hung mount, and its server",
         [](TaskScan* s) {
             on_the_loop_mount(s);
             hung_connection_held_by(s, {stopped_sshfs()});
             BackingFile b;
             b.mount = 1;
             b.device = "loop0";
             b.file = "/srv/fuse/disk.img";
             // Index of the mount holding the image. It leads from the ext4 mount to the FUSE
             // connection on mount 0, so the server can be named. The device mapper row leaves it
             // unset and expects "on a mount not known".
             b.lower = 0;
             s->backing.push_back(b);
         },
         0,
         {thread_line, "file /mnt/img/x on mount /mnt/img (ext4 /dev/loop0)",
          "/dev/loop0 is a file on /srv/fuse, which is hung (/srv/fuse/disk.img)",
          "/srv/fuse: server 4211 sshfs stopped"}},
        {"a loop device through a device mapper, its image on a mount not known",
         [](TaskScan* s) {
             on_the_loop_mount(s);
             BackingFile b;
             b.mount = 1;
             b.via = {"dm-0"};
             b.device = "loop0";
             b.file = "/gone/disk.img";
             s->backing.push_back(b);
         },
         0,
         {thread_line, "file /mnt/img/x on mount /mnt/img (ext4 /dev/loop0)",
          "/dev/dm-0 is on /dev/loop0; /dev/loop0 is the file /gone/disk.img, on a mount not known",
          "scanned "}},
        {"wait channels hidden",
         [](TaskScan* s) {
             for (StuckTask& t : s->tasks)
                 t.wchan_hidden = true;
         },
         0,
         {thread_line, file_line, "wait channels of other users' tasks need root", "scanned "}},
        {"nothing listed in state D: the waiters alone",
         [](TaskScan* s) {
             hung_connection_held_by(s, {stopped_sshfs()});
             // With no record listed the waiters open the band, so their line starts without
             // "and".
             stat_callers(s, 2);
         },
         -1,
         {"2 tasks wait on FUSE servers in state S", "scanned "},
         0},
    };
    for (const CauseRow& r : rows) {
        SCOPED_TRACE(r.name);
        dst_t records[1] = {{500, "io", "?", 30.0}};
        // Equal to the longest-blocked task below and different from the 30.0 above, so the
        // expected 20.0s shows which of the two is printed.
        records[0].blocked = 20.0;
        records[0].threads = 4;
        records[0].stuck = 3;
        TaskScan scan;
        scan.mounts.resize(2);
        scan.mounts[0].dev = kFuseDev;
        scan.mounts[0].path = "/srv/fuse";
        scan.mounts[0].fstype = "fuse.sshfs";
        scan.mounts[0].source = "host:/";
        scan.mounts[1].dev = kLoopDev;
        scan.mounts[1].path = "/mnt/img";
        scan.mounts[1].fstype = "ext4";
        scan.mounts[1].source = "/dev/loop0";
        // In the order of the listing; the longest-blocked is named.
        scan.tasks = {task(500, 502, "io-b", 10, 0), task(500, 501, "io-worker", 20, 0),
                      task(500, 503, "io-c", 5, 0)};
        r.add(&scan);
        // The scan is moved into the details, so every change to it has to come before this call.
        const DstDetails details = read_details(records, r.count, std::move(scan));
        EXPECT_EQ(said(details_band(records, r.count, r.selected, details, 1, r.count)), r.lines);
    }
}

} // namespace
