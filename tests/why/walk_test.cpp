// --walk: the walk in the kernel lists the same tasks as the /proc listing, a watch loads it
// once, and where it cannot be loaded auto walks /proc without a word while kernel fails.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <set>
#include <string>

#include "proc/kernel_walk.h"
#include "support/dstate.h"
#include "why_run.h"

using namespace why_test;

namespace {

// The command line of hangscope-why with no capability at all (as root: every one dropped).
std::vector<std::string> without_capabilities(const std::vector<std::string>& args) {
    std::vector<std::string> command = {why_path()};
    if (geteuid() == 0) command = {"setpriv", "--inh-caps=-all", "--bounding-set=-all", why_path()};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

WhyRun run_without_capabilities(const std::vector<std::string>& args) {
    hs_test::TempDir dir;
    hs_test::Proc proc(without_capabilities(args), {}, dir.path());
    WhyRun run;
    if (proc.wait_exit(30)) run.status = proc.exit_status();
    run.out = proc.out();
    run.err = proc.err();
    return run;
}

// What the JSON tells of our tasks, but for the blocked time, which ages between two runs.
std::string tasks_of(const WhyRun& run, const std::vector<pid_t>& pids) {
    std::string out;
    const auto scan = nlohmann::json::parse(run.out);
    for (pid_t pid : pids) {
        nlohmann::json t = task_of(scan, pid);
        if (t.is_object()) t.erase("blocked_seconds");
        out += t.dump() + "\n";
    }
    return out;
}

bool walk_loads() {
    std::string error;
    return geteuid() == 0 && KernelWalk::load(&error) != nullptr;
}

TEST(Walk, KernelAndProcListTheSameTasks) {
    if (!walk_loads()) GTEST_SKIP() << "the walk in the kernel does not load here";
    hs_test::DstateGroup group;
    std::string error;
    ASSERT_TRUE(group.start({"hs-why-walk1", "hs-why-walk2"}, &error)) << error;
    const WhyRun kernel = run_why({"--json", "--walk", "kernel", "--verbose"});
    const WhyRun proc = run_why({"--json", "--walk", "proc"});
    ASSERT_EQ(kernel.status, 1) << kernel.err;
    ASSERT_EQ(proc.status, 1) << proc.err;
    EXPECT_NE(kernel.err.find("hangscope-why: walking the tasks in the kernel\n"),
              std::string::npos)
        << kernel.err;
    EXPECT_EQ(proc.err, "");
    // The walk in the kernel sees every task, though no process folder was listed.
    EXPECT_EQ(kernel.err.find("holds no process"), std::string::npos) << kernel.err;
    EXPECT_EQ(nlohmann::json::parse(kernel.out)["hidden"], false);
    const std::string ours = tasks_of(kernel, group.pids());
    for (const std::string& line : hs_test::split_lines(ours))
        EXPECT_EQ(line[0], '{') << "a task of ours is not listed: " << ours;
    EXPECT_EQ(ours, tasks_of(proc, group.pids()));
}

// The BPF programs a process holds, by their ids: through a link or its own descriptor.
std::set<std::string> bpf_programs(pid_t pid) {
    std::set<std::string> ids;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (!dir) return ids;
    while (const dirent* e = readdir(dir)) {
        char link[64] = "";
        const std::string path = fds + "/" + e->d_name;
        if (readlink(path.c_str(), link, sizeof link - 1) <= 0 ||
            (std::string(link) != "anon_inode:bpf_link" &&
             std::string(link) != "anon_inode:bpf-prog"))
            continue;
        const std::string info =
            hs_test::read_file("/proc/" + std::to_string(pid) + "/fdinfo/" + e->d_name);
        const size_t at = info.find("prog_id:");
        if (at != std::string::npos) ids.insert(info.substr(at, info.find('\n', at) - at));
    }
    closedir(dir);
    return ids;
}

TEST(Walk, AWatchLoadsTheProgramOnce) {
    if (!walk_loads()) GTEST_SKIP() << "the walk in the kernel does not load here";
    hs_test::TempDir dir;
    hs_test::Proc watch({why_path(), "--watch", "0.05", "--json", "--walk", "kernel"}, {},
                        dir.path());
    auto scans = [&] { return hs_test::split_lines(watch.out()).size(); };
    ASSERT_TRUE(hs_test::wait_until([&] { return scans() >= 2; }, 20)) << watch.err();
    const std::set<std::string> first = bpf_programs(watch.pid());
    const size_t seen = scans();
    ASSERT_TRUE(hs_test::wait_until([&] { return scans() >= seen + 5; }, 20)) << watch.err();
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(bpf_programs(watch.pid()), first);
}

TEST(Walk, WithoutCapabilitiesAutoWalksProcQuietlyAndKernelFails) {
    hs_test::DstateGroup group;
    std::string error;
    ASSERT_TRUE(group.start({"hs-why-nocap"}, &error)) << error;
    // A watch, which would load it once for all its scans, goes on with /proc as quietly.
    {
        hs_test::TempDir dir;
        hs_test::Proc watch(without_capabilities({"--json", "--watch", "0.05"}), {}, dir.path());
        ASSERT_TRUE(
            hs_test::wait_until([&] { return hs_test::split_lines(watch.out()).size() >= 2; }, 20))
            << watch.err();
        watch.send_signal(SIGTERM);
        ASSERT_TRUE(watch.wait_exit(20));
        EXPECT_EQ(watch.exit_status(), 0);
        EXPECT_EQ(watch.err().find("walk"), std::string::npos) << watch.err();
    }
    const WhyRun once = run_without_capabilities({"--json", "--min-blocked", "0"});
    ASSERT_EQ(once.status, 1) << once.err;
    EXPECT_TRUE(task_of(nlohmann::json::parse(once.out), group.pids()[0]).is_object());
    EXPECT_EQ(once.err.find("walk"), std::string::npos) << once.err;
    const WhyRun verbose = run_without_capabilities({"--json", "--verbose"});
    EXPECT_NE(verbose.err.find("hangscope-why: walking /proc"), std::string::npos) << verbose.err;
    const WhyRun kernel = run_without_capabilities({"--walk", "kernel"});
    EXPECT_EQ(kernel.status, 4) << kernel.err;
    EXPECT_EQ(kernel.err.rfind("hangscope-why: --walk kernel: ", 0), 0u) << kernel.err;
    EXPECT_EQ(kernel.out, "");
}

} // namespace
