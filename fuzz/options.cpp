// The common option parser on any command line: the input split at NUL bytes into the
// arguments after the program name. Whatever it is given, it ends with a status of 0, 1 or
// 2 and leaves consistent options behind.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/options.h"
#include "fuzz/check.h"
#include "toolkit/design.h"
#include "toolkit/xf_state.h"

namespace {

FILE* g_sink; // the parser's help, lists and errors
xf::Design g_design;
int g_render_mode;

// Each argument in a heap block of its exact size, so that a read past its NUL is caught.
char* heap_arg(const char* text, size_t size) {
    char* arg = static_cast<char*>(std::malloc(size + 1));
    if (size) std::memcpy(arg, text, size);
    arg[size] = '\0';
    return arg;
}

bool geometry_ok(const QkOptions& o) {
    if (o.width == 0 && o.height == 0) return true;
    return o.width >= 200 && o.width <= 7680 && o.height >= 150 && o.height <= 4320;
}

bool render_mode_ok(const std::string& mode) {
    return mode.empty() || mode == "immediate" || mode == "dirty" || mode == "retained" ||
           mode == "prerender";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Only the command line decides.
    unsetenv("QUILLKIT_THEME");
    unsetenv("QUILLKIT_ROUNDED");
    g_sink = std::fopen("/dev/null", "w");
    g_design = xf::design_ref();
    g_render_mode = xf::render_mode_state();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    std::vector<char*> argv = {heap_arg("hangscope", 9)};
    for (size_t start = 0; start < size;) {
        const void* nul = std::memchr(text + start, '\0', size - start);
        const size_t end = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : size;
        argv.push_back(heap_arg(text + start, end - start));
        start = end + 1;
    }
    const int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);

    QkOptions opts;
    const int status = qk_options_parse(
        argc, argv.data(), "hangscope", "1.0", "app options: --example, --count=N",
        {"--example", "--count="}, {"process_count", "procs_running"}, opts, g_sink, g_sink);
    fuzz_check(status >= 0 && status <= 2, "the status is 0, 1 or 2");
    if (status == 0) {
        fuzz_check(geometry_ok(opts), "the geometry is unset or within 200x150..7680x4320");
        fuzz_check(opts.interval > 0, "the interval is above 0");
        fuzz_check(!opts.theme ||
                       (opts.theme >= kQkThemes && opts.theme < kQkThemes + kQkThemeCount),
                   "the theme is a built-in one");
        fuzz_check(qk_theme_active_ref() == opts.theme, "the chosen theme is the active one");
        fuzz_check(render_mode_ok(opts.render_mode), "the render mode is a known one");
        const int mode = xf::render_mode_state();
        fuzz_check(mode >= xf::kRenderImmediate && mode <= xf::kRenderRetained,
                   "the render mode state is a known mode");
    }

    for (char* arg : argv)
        std::free(arg);
    // Back to the state before any parse, so each input runs alone.
    qk_theme_active_ref() = nullptr;
    xf::design_ref() = g_design;
    xf::render_mode_state() = g_render_mode;
    xf::prerender_state() = false;
    return 0;
}
