#include "why/options.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

const char* const kWhyUsage =
    "usage: hangscope-why [--watch SECONDS] [--min-blocked SECONDS] [--json]\n"
    "                     [--prometheus FILE] [--stack] [--proc DIR] [--sys DIR]\n"
    "                     [--walk WALK] [--verbose]\n"
    "Lists every task (thread) in state D: how long it has been blocked, the system call,\n"
    "file and mount it waits on, and which mounts hold blocked tasks.\n"
    "  --watch SECONDS        scan again at this interval (at most a year) until SIGINT or\n"
    "                         SIGTERM\n"
    "  --min-blocked SECONDS  show and count only tasks blocked at least this long\n"
    "  --json                 one JSON object per scan, one line each\n"
    "  --prometheus FILE      write the metrics to FILE after each scan (for node_exporter's\n"
    "                         textfile collector)\n"
    "  --stack                show each task's kernel stack (needs root)\n"
    "  --proc DIR             read DIR instead of /proc\n"
    "  --sys DIR              read DIR instead of /sys (block devices)\n"
    "  --walk WALK            how the tasks are found: proc (the /proc listing), kernel (a\n"
    "                         BPF task iterator: root, or CAP_BPF with CAP_PERFMON) or auto\n"
    "                         (the default: the kernel's where it loads and pays)\n"
    "  --verbose              say which walk found the tasks, and why\n"
    "  --help                 show this text\n"
    "  --version              show the version\n"
    "Exit status: 0 no task blocked, 1 some task blocked, 2 usage error or unreadable /proc,\n"
    "3 no task blocked among those seen, but not every task could be seen, 4 --walk kernel\n"
    "where the walk in the kernel cannot be loaded.\n";

namespace {

// A year: any longer would be no watch, and far longer (past 9.2e18 s) overflows time_t.
constexpr double kWatchMax = 31536000;

int usage_error(FILE* err, const char* message, const char* what) {
    std::fprintf(err, "hangscope-why: %s%s\n%s", message, what, kWhyUsage);
    return 2;
}

bool parse_seconds(const char* text, double* value) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(v) || v < 0) return false;
    *value = v;
    return true;
}

} // namespace

int why_options_parse(int argc, char** argv, WhyOptions* options, FILE* out, FILE* err) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool has_value = false;
        const size_t eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            has_value = true;
        }
        const bool takes_value = arg == "--watch" || arg == "--min-blocked" ||
                                 arg == "--prometheus" || arg == "--proc" || arg == "--sys" ||
                                 arg == "--walk";
        if (takes_value && !has_value) {
            if (i + 1 >= argc) return usage_error(err, "missing value for ", arg.c_str());
            value = argv[++i];
        } else if (!takes_value && has_value) {
            return usage_error(err, "no value allowed for ", arg.c_str());
        }
        if (arg == "--help" || arg == "-h") {
            std::fputs(kWhyUsage, out);
            return 1;
        } else if (arg == "--version") {
            std::fprintf(out, "hangscope-why %s\n", HANGSCOPE_VERSION);
            return 1;
        } else if (arg == "--json") {
            options->json = true;
        } else if (arg == "--stack") {
            options->stack = true;
        } else if (arg == "--watch") {
            if (!parse_seconds(value.c_str(), &options->watch) || options->watch <= 0 ||
                options->watch > kWatchMax)
                return usage_error(err,
                                   "--watch wants a number of seconds above 0 and at most "
                                   "31536000 (a year), not ",
                                   value.c_str());
        } else if (arg == "--min-blocked") {
            if (!parse_seconds(value.c_str(), &options->min_blocked))
                return usage_error(err, "--min-blocked wants a number of seconds, not ",
                                   value.c_str());
        } else if (arg == "--prometheus") {
            if (value.empty()) return usage_error(err, "--prometheus wants a file name", "");
            options->prometheus = value;
        } else if (arg == "--proc") {
            if (value.empty()) return usage_error(err, "--proc wants a folder", "");
            options->proc = value;
            options->proc_given = true;
        } else if (arg == "--sys") {
            if (value.empty()) return usage_error(err, "--sys wants a folder", "");
            options->sys = value;
        } else if (arg == "--walk") {
            if (value == "proc")
                options->walk = WalkMode::proc;
            else if (value == "kernel")
                options->walk = WalkMode::kernel;
            else if (value == "auto")
                options->walk = WalkMode::automatic;
            else
                return usage_error(err, "--walk wants proc, kernel or auto, not ", value.c_str());
        } else if (arg == "--verbose") {
            options->verbose = true;
        } else {
            return usage_error(err, "unknown option ", argv[i]);
        }
    }
    if (options->walk == WalkMode::kernel && options->proc_given)
        return usage_error(err, "--walk kernel finds the tasks of this machine's /proc, not of ",
                           options->proc.c_str());
    return 0;
}
