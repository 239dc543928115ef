// The common options: every row parses one command line in a fresh child process (the
// parser writes process-wide state and the render mode reads its variable only once) and
// compares the result, both output streams and what the parse left behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/options.h"
#include "support/in_child.h"
#include "toolkit/design.h"
#include "toolkit/xf_state.h"

namespace {

struct App {
    const char* name;
    const char* version;
    const char* options_text;
    std::vector<std::string> option_names;
    std::vector<std::string> csv_columns;
};

const App kHangscope{"hangscope",
                     "1.0.0",
                     "app options: none (GUI app; common options above)",
                     {},
                     {"process_count", "procs_running"}};
const App kNoCsv{"catview", "0.3", nullptr, {}, {}};
const App kFoo{
    "fooapp", "2.0", "app options:\n  --foo=N  foo level", {"--foo=", "--bar"}, {"bytes"}};

const std::string kCommon =
    "common options:\n"
    "  --help                 show this help and exit 0 (no GUI)\n"
    "  --version              print app name + version and exit 0\n"
    "  --theme <name>         color theme (bare --theme lists themes, exit 0)\n"
    "  --theme=<name>         same; QUILLKIT_THEME env fallback, CLI wins\n"
    "  --geometry WxH         window size, 200x150..7680x4320\n"
    "  --fullscreen           fullscreen window\n"
    "  --screenshot FILE.png  capture own window after settle, then exit\n"
    "  --verbose / --quiet    log verbosity\n"
    "  --render-mode MODE     immediate|dirty|retained (default retained;\n"
    "                         QUILLKIT_RENDER_MODE env fallback)\n"
    "  --prerender            retained + warm caches on first frame\n";

const std::string kHsUsage =
    "usage: hangscope [common options] [app options]\n"
    "app options: none (GUI app; common options above)\n" +
    kCommon +
    "  --logging FILE.csv     CSV log (append; header "
    "timestamp,app,event,process_count,procs_running)\n"
    "  --interval SECONDS     logging sample interval (default 5, must be > 0)\n";

const std::string kNoCsvUsage =
    "usage: catview [common options] [app options]\n" + kCommon +
    "  --logging/--interval   not supported by this app: one-shot file/content\n"
    "operation, no sampled state (see README)\n";

const std::string kFooUsage = "usage: fooapp [common options] [app options]\n"
                              "app options:\n  --foo=N  foo level\n" +
                              kCommon +
                              "  --logging FILE.csv     CSV log (append; header "
                              "timestamp,app,event,bytes)\n"
                              "  --interval SECONDS     logging sample interval (default 5, "
                              "must be > 0)\n";

const std::string kThemes =
    "Available themes (--theme <name> or QUILLKIT_THEME=<name>):\n"
    "  github-dark          GitHub Primer dark; most-installed VS Code color theme family. (dark)\n"
    "  one-dark             Atom One Dark blue-grey dark theme. (dark)\n"
    "  dracula              Dark purple-grey with candy-bright pink, purple, green and cyan. "
    "(dark)\n"
    "  monokai              Sublime-era olive-black with hot pink, lime and orange. (dark)\n"
    "  tokyo-night          Deep blue-black city-night palette with neon blue and violet. (dark)\n"
    "  catppuccin-mocha     Soothing pastel dark flavour of Catppuccin. (dark)\n"
    "  nord                 Arctic north-bluish polar-night and frost palette. (dark)\n"
    "  solarized-dark       CIELAB-designed low-contrast teal-on-navy classic. (dark)\n"
    "  gruvbox-dark         Warm retro-groove browns, cream, mustard and orange. (dark)\n"
    "  github-light         GitHub Primer light; familiar white and blue-grey. (light)\n"
    "  catppuccin-latte     Pastel light flavour of Catppuccin. (light)\n"
    "  solarized-light      Ink-on-cream Solarized counterpart sharing the accent set. (light)\n";

std::string err(const std::string& message, const std::string& usage = kHsUsage) {
    return "error: " + message + "\n" + usage;
}
std::string unknown_theme(const std::string& name) {
    return "error: unknown theme '" + name + "'\n" + kThemes;
}

struct Row {
    const char* name;
    std::vector<std::string> args; // without argv[0]
    const char* env_theme;         // QUILLKIT_THEME, null: unset
    const char* env_mode;          // QUILLKIT_RENDER_MODE, null: unset
    const App* app;
    int result;
    std::string out;
    std::string err;
    // What the parse changed: fields of QkOptions that differ from their defaults, then the
    // render mode (always), the prerender flag, the active theme and the design switch.
    std::string state;
};

// Everything the parse left behind that differs from a fresh start.
std::string describe(const QkOptions& o) {
    const QkOptions d;
    std::string s;
    auto add = [&s](const std::string& item) { s += (s.empty() ? "" : " ") + item; };
    if (o.theme) add(std::string("theme=") + o.theme->name);
    if (o.width != d.width || o.height != d.height)
        add("geometry=" + std::to_string(o.width) + "x" + std::to_string(o.height));
    if (o.fullscreen) add("fullscreen");
    if (o.screenshot_path != d.screenshot_path) add("screenshot=" + o.screenshot_path);
    if (o.verbosity != d.verbosity) add("verbosity=" + std::to_string(o.verbosity));
    if (o.logging_path != d.logging_path) add("logging=" + o.logging_path);
    if (o.interval != d.interval) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "interval=%g", o.interval);
        add(buf);
    }
    if (o.render_mode != d.render_mode) add("render_mode=" + o.render_mode);
    if (o.prerender) add("prerender");
    if (!o.rest.empty()) {
        std::string r = "rest=[";
        for (size_t i = 0; i < o.rest.size(); ++i)
            r += (i ? "|" : "") + o.rest[i];
        add(r + "]");
    }
    add("mode=" + std::to_string(xf::render_mode_state()));
    if (xf::prerender_state()) add("prerender_state");
    if (qk_theme_active_ref()) add(std::string("active=") + qk_theme_active_ref()->name);
    if (xf::design_ref().enabled) add("design");
    return s;
}

void put_field(const std::string& s) {
    std::printf("%zu\n", s.size());
    std::fwrite(s.data(), 1, s.size(), stdout);
}

std::string get_field(const std::string& buf, size_t& pos) {
    const size_t nl = buf.find('\n', pos);
    if (nl == std::string::npos) return "<missing>";
    const size_t len = std::stoul(buf.substr(pos, nl - pos));
    pos = nl + 1 + len;
    return buf.substr(nl + 1, len);
}

// Parses in the child: result, standard output, standard error and the state, in that order.
void parse_row(const Row& row) {
    set_env("QUILLKIT_THEME", row.env_theme);
    set_env("QUILLKIT_RENDER_MODE", row.env_mode);
    unsetenv("QUILLKIT_ROUNDED");
    std::vector<std::string> args = row.args;
    args.insert(args.begin(), row.app->name);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    char *out_buf = nullptr, *err_buf = nullptr;
    size_t out_len = 0, err_len = 0;
    FILE* out = open_memstream(&out_buf, &out_len);
    FILE* errs = open_memstream(&err_buf, &err_len);
    QkOptions opts;
    const int result = qk_options_parse(
        static_cast<int>(args.size()), argv.data(), row.app->name, row.app->version,
        row.app->options_text, row.app->option_names, row.app->csv_columns, opts, out, errs);
    std::fclose(out);
    std::fclose(errs);
    put_field(std::to_string(result));
    put_field(std::string(out_buf, out_len));
    put_field(std::string(err_buf, err_len));
    put_field(describe(opts));
    std::free(out_buf);
    std::free(err_buf);
}

std::vector<Row> rows() {
    const App* hs = &kHangscope;
    const std::string geo_bad = "' (want WxH, 200x150..7680x4320)";
    const std::string int_bad = "' (must be a number > 0)";
    // clang-format off
    return {
        // Plain runs and the environment fallback.
        {"no arguments", {}, nullptr, nullptr, hs, 0, "", "", "mode=2"},
        {"env theme", {}, "nord", nullptr, hs, 0, "", "", "theme=nord mode=2 active=nord design"},
        {"env theme unknown", {"--fullscreen"}, "bogus", nullptr, hs, 2, "", unknown_theme("bogus"), "fullscreen mode=2"},
        {"env theme empty", {}, "", nullptr, hs, 0, "", "", "mode=2"},
        {"help", {"--help", "--bogus"}, nullptr, nullptr, hs, 1, kHsUsage, "", "mode=2"},
        {"help short", {"-h"}, nullptr, nullptr, hs, 1, kHsUsage, "", "mode=2"},
        {"help with value", {"--help=x"}, nullptr, nullptr, hs, 2, "", err("unknown option --help=x"), "mode=2"},
        {"version first", {"--version", "--bogus"}, nullptr, nullptr, hs, 1, "hangscope 1.0.0\n", "", "mode=2"},
        {"version after unknown", {"--bogus", "--version"}, nullptr, nullptr, hs, 2, "", err("unknown option --bogus"), "mode=2"},
        // Theme selection.
        {"bare theme last", {"--theme"}, nullptr, nullptr, hs, 1, kThemes, "", "mode=2"},
        {"bare theme before option", {"--theme", "--fullscreen"}, nullptr, nullptr, hs, 1, kThemes, "", "mode=2"},
        {"theme empty", {"--theme="}, nullptr, nullptr, hs, 2, "", unknown_theme(""), "mode=2"},
        {"theme nord over env", {"--theme", "nord"}, "dracula", nullptr, hs, 0, "", "", "theme=nord mode=2 active=nord design"},
        {"theme= nord over env", {"--theme=nord"}, "dracula", nullptr, hs, 0, "", "", "theme=nord mode=2 active=nord design"},
        {"theme last wins", {"--theme=nord", "--theme", "github-light"}, nullptr, nullptr, hs, 0, "", "", "theme=github-light mode=2 active=github-light design"},
        {"theme flag word", {"--theme", "dark"}, nullptr, nullptr, hs, 2, "", unknown_theme("dark"), "mode=2"},
        {"theme case", {"--theme=Nord"}, nullptr, nullptr, hs, 2, "", unknown_theme("Nord"), "mode=2"},
        {"theme single dash name", {"--theme", "-x"}, nullptr, nullptr, hs, 2, "", unknown_theme("-x"), "mode=2"},
        {"themes", {"--themes"}, nullptr, nullptr, hs, 2, "", err("unknown option --themes"), "mode=2"},
        // Geometry.
        {"geometry min", {"--geometry", "200x150"}, nullptr, nullptr, hs, 0, "", "", "geometry=200x150 mode=2"},
        {"geometry max", {"--geometry=7680x4320"}, nullptr, nullptr, hs, 0, "", "", "geometry=7680x4320 mode=2"},
        {"geometry lenient", {"--geometry= +800x 600"}, nullptr, nullptr, hs, 0, "", "", "geometry=800x600 mode=2"},
        {"geometry narrow", {"--geometry=199x150"}, nullptr, nullptr, hs, 2, "", err("invalid --geometry '199x150" + geo_bad), "mode=2"},
        {"geometry tall", {"--geometry", "800x4321"}, nullptr, nullptr, hs, 2, "", err("invalid --geometry '800x4321" + geo_bad), "mode=2"},
        {"geometry capital X", {"--geometry=800X600"}, nullptr, nullptr, hs, 2, "", err("invalid --geometry '800X600" + geo_bad), "mode=2"},
        {"geometry suffix", {"--geometry=800x600px"}, nullptr, nullptr, hs, 2, "", err("invalid --geometry '800x600px" + geo_bad), "mode=2"},
        {"geometry one number", {"--geometry", "800"}, nullptr, nullptr, hs, 2, "", err("invalid --geometry '800" + geo_bad), "mode=2"},
        {"geometry wraps past int", {"--geometry=4294967496x300"}, nullptr, nullptr, hs, 2, "", err("invalid --geometry '4294967496x300" + geo_bad), "mode=2"},
        {"geometry empty", {"--geometry="}, nullptr, nullptr, hs, 2, "", err("invalid --geometry '" + geo_bad), "mode=2"},
        {"geometry last", {"--geometry"}, nullptr, nullptr, hs, 2, "", err("--geometry needs WxH"), "mode=2"},
        // Flags and value options.
        {"flags", {"--fullscreen", "--verbose", "--quiet", "--verbose"}, nullptr, nullptr, hs, 0, "", "", "fullscreen verbosity=1 mode=2"},
        {"flag with value", {"--fullscreen=1"}, nullptr, nullptr, hs, 2, "", err("unknown option --fullscreen=1"), "mode=2"},
        {"screenshot takes next", {"--screenshot", "--quiet"}, nullptr, nullptr, hs, 0, "", "", "screenshot=--quiet mode=2"},
        {"screenshot empty", {"--screenshot="}, nullptr, nullptr, hs, 2, "", err("--screenshot needs a file"), "mode=2"},
        {"screenshot last", {"--screenshot"}, nullptr, nullptr, hs, 2, "", err("--screenshot needs a file"), "mode=2"},
        {"logging", {"--logging=out/a=b.csv", "--interval", "0.25"}, nullptr, nullptr, hs, 0, "", "", "logging=out/a=b.csv interval=0.25 mode=2"},
        {"logging empty", {"--logging", ""}, nullptr, nullptr, hs, 2, "", err("--logging needs a file"), "mode=2"},
        {"interval exponent", {"--interval=1e1"}, nullptr, nullptr, hs, 0, "", "", "interval=10 mode=2"},
        {"interval zero", {"--interval=0"}, nullptr, nullptr, hs, 2, "", err("invalid --interval '0" + int_bad), "interval=0 mode=2"},
        {"interval negative", {"--interval", "-1"}, nullptr, nullptr, hs, 2, "", err("invalid --interval '-1" + int_bad), "interval=-1 mode=2"},
        {"interval unit", {"--interval=5s"}, nullptr, nullptr, hs, 2, "", err("invalid --interval '5s" + int_bad), "mode=2"},
        {"interval empty", {"--interval="}, nullptr, nullptr, hs, 2, "", err("invalid --interval '" + int_bad), "interval=0 mode=2"},
        {"interval nan", {"--interval=nan"}, nullptr, nullptr, hs, 2, "", err("invalid --interval 'nan" + int_bad), "interval=nan mode=2"},
        {"interval tiny", {"--interval=1e-300"}, nullptr, nullptr, hs, 2, "", err("invalid --interval '1e-300" + int_bad), "interval=1e-300 mode=2"},
        {"interval below a millisecond", {"--interval", "0.0009"}, nullptr, nullptr, hs, 2, "", err("invalid --interval '0.0009" + int_bad), "interval=0.0009 mode=2"},
        {"interval of a millisecond", {"--interval", "0.001"}, nullptr, nullptr, hs, 0, "", "", "interval=0.001 mode=2"},
        {"interval inf", {"--interval=inf"}, nullptr, nullptr, hs, 2, "", err("invalid --interval 'inf" + int_bad), "interval=inf mode=2"},
        {"interval beyond double", {"--interval=1e999"}, nullptr, nullptr, hs, 2, "", err("invalid --interval '1e999" + int_bad), "interval=inf mode=2"},
        {"interval last", {"--interval"}, nullptr, nullptr, hs, 2, "", err("--interval needs seconds"), "mode=2"},
        // Render mode and prerendering.
        {"env mode kept", {}, nullptr, "dirty", hs, 0, "", "", "mode=1"},
        {"env mode capital", {}, nullptr, "Dirty", hs, 0, "", "", "mode=2"},
        {"mode over env", {"--render-mode", "immediate"}, nullptr, "dirty", hs, 0, "", "", "render_mode=immediate mode=0"},
        {"mode dirty", {"--render-mode=dirty"}, nullptr, nullptr, hs, 0, "", "", "render_mode=dirty mode=1"},
        {"mode retained", {"--render-mode=retained"}, nullptr, "immediate", hs, 0, "", "", "render_mode=retained mode=2"},
        {"mode prerender", {"--render-mode=prerender"}, nullptr, "immediate", hs, 0, "", "", "render_mode=prerender mode=2 prerender_state"},
        {"prerender beats immediate", {"--prerender", "--render-mode", "immediate"}, nullptr, "dirty", hs, 0, "", "", "render_mode=immediate prerender mode=2 prerender_state"},
        {"mode capital", {"--render-mode=Retained"}, nullptr, nullptr, hs, 2, "", err("invalid --render-mode 'Retained' (want immediate|dirty|retained)"), "mode=2"},
        {"mode empty", {"--render-mode="}, nullptr, nullptr, hs, 2, "", err("--render-mode needs immediate|dirty|retained"), "mode=2"},
        {"mode last", {"--render-mode"}, nullptr, nullptr, hs, 2, "", err("--render-mode needs immediate|dirty|retained"), "mode=2"},
        // Nothing after a failing step is applied: no fallback, render mode or design.
        {"error stops the rest", {"--theme=nord", "--render-mode=dirty", "--geometry=1x1", "-x"}, "dracula", "immediate", hs, 2, "", err("invalid --geometry '1x1" + geo_bad), "theme=nord render_mode=dirty mode=0 active=nord"},
        // Arguments left to the application.
        {"logic", {"--logic", "--theme=nord", "x"}, nullptr, nullptr, hs, 0, "", "", "rest=[--logic|--theme=nord|x] mode=2"},
        {"logic then env theme", {"-v", "--logic", "--help"}, "nord", nullptr, hs, 0, "", "", "theme=nord rest=[-v|--logic|--help] mode=2 active=nord design"},
        {"words", {"-x", "plain", "-", "--fullscreen"}, nullptr, nullptr, hs, 0, "", "", "fullscreen rest=[-x|plain|-] mode=2"},
        {"double dash", {"--"}, nullptr, nullptr, hs, 2, "", err("unknown option --"), "mode=2"},
        {"app prefix option", {"--foo=1", "--bar", "--foo=", "y"}, nullptr, nullptr, &kFoo, 0, "", "", "rest=[--foo=1|--bar|--foo=|y] mode=2"},
        {"app bare prefix", {"--foo"}, nullptr, nullptr, &kFoo, 2, "", err("unknown option --foo", kFooUsage), "mode=2"},
        {"app exact only", {"--bar=1"}, nullptr, nullptr, &kFoo, 2, "", err("unknown option --bar=1", kFooUsage), "mode=2"},
        {"app help", {"--help"}, nullptr, nullptr, &kFoo, 1, kFooUsage, "", "mode=2"},
        {"app version", {"--version"}, nullptr, nullptr, &kFoo, 1, "fooapp 2.0\n", "", "mode=2"},
        // An application without CSV columns.
        {"no csv help", {"--help"}, nullptr, nullptr, &kNoCsv, 1, kNoCsvUsage, "", "mode=2"},
        {"no csv logging", {"--logging"}, nullptr, nullptr, &kNoCsv, 2, "", err("--logging not supported by this app", kNoCsvUsage), "mode=2"},
        {"no csv interval", {"--interval=5"}, nullptr, nullptr, &kNoCsv, 2, "", err("--interval not supported by this app (logging is N/A, see README)", kNoCsvUsage), "mode=2"},
    };
    // clang-format on
}

TEST(Options, TableOfCommandLines) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        const ChildRun run = run_in_child([&row] { parse_row(row); });
        ASSERT_EQ(run.status, 0);
        size_t pos = 0;
        EXPECT_EQ(get_field(run.out, pos), std::to_string(row.result));
        EXPECT_EQ(get_field(run.out, pos), row.out);
        EXPECT_EQ(get_field(run.out, pos), row.err);
        EXPECT_EQ(get_field(run.out, pos), row.state);
    }
}

// The writers default to the process's own streams.
TEST(Options, DefaultStreamsAreStdoutAndStderr) {
    const ChildRun run = run_in_child([] {
        char arg0[] = "hangscope", arg1[] = "--version";
        char* argv[] = {arg0, arg1, nullptr};
        QkOptions opts;
        qk_options_parse(2, argv, "hangscope", "1.0.0", nullptr, {}, {}, opts);
    });
    EXPECT_EQ(run.out, "hangscope 1.0.0\n");
}

} // namespace
