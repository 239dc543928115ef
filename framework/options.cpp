/*
 * Turns the command line into a QkOptions and builds the usage and theme list texts. A Parser
 * walks the arguments: step() recognises each one and hands those with values to a handler, which
 * checks the value, stores it and may consume the next argument by advancing the shared index.
 * Handler results travel back through step() to the loop, where any nonzero result ends parsing.
 * Only when the whole line was accepted are the environment theme, the render mode and the design
 * dealt with.
 */
#include "framework/options.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "toolkit/xf_state.h"

std::string qk_options_usage(const char* app_name, const char* app_options_text,
                             const std::vector<std::string>& csv_columns) {
    std::string u = "usage: ";
    u += app_name;
    u += " [common options] [app options]\n";
    if (app_options_text && *app_options_text) {
        u += app_options_text;
        u += "\n";
    }
    u += "common options:\n"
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
    // An empty column list means the application has no CSV log; logging() and interval() make the
    // same test, so the help and the parser agree.
    if (!csv_columns.empty()) {
        u += "  --logging FILE.csv     CSV log (append; header timestamp,app,event";
        for (const std::string& c : csv_columns) {
            u += ",";
            u += c;
        }
        u += ")\n  --interval SECONDS     logging sample interval (default 5, must be > 0)\n";
    } else {
        u += "  --logging/--interval   not supported by this app: one-shot file/content\n"
             "operation, no sampled state (see README)\n";
    }
    return u;
}

void qk_theme_list_print(FILE* stream) {
    std::fputs("Available themes (--theme <name> or QUILLKIT_THEME=<name>):\n", stream);
    for (const QkTheme& t : kQkThemes)
        std::fprintf(stream, "  %-20s %s (%s)\n", t.name, t.description, t.dark ? "dark" : "light");
}

namespace {

// One parse: the arguments, the application's description and the two output streams.
struct Parser {
    // Filled by position in qk_options_parse, so the order of these members must match the
    // initialiser there. The index starts at 1 to pass over the program name.
    int argc;
    char** argv;
    const char* app_name;
    const char* version;
    const char* app_options_text;
    const std::vector<std::string>& app_option_names;
    const std::vector<std::string>& csv_columns;
    QkOptions& out;
    FILE* out_stream;
    FILE* err_stream;
    int i = 1;

    // Every usage error ends here: the message and the full usage go to the error stream, and the
    // 2 returned is passed up unchanged as the result of the parse.
    int fail(const std::string& message) {
        std::fprintf(err_stream, "error: %s\n%s", message.c_str(),
                     qk_options_usage(app_name, app_options_text, csv_columns).c_str());
        return 2;
    }

    // Looks the name up; a match becomes the chosen and the active theme.
    int select_theme(const char* name) {
        out.theme = qk_theme_find(name);
        if (!out.theme) {
            std::fprintf(err_stream, "error: unknown theme '%s'\n", name);
            qk_theme_list_print(err_stream);
            return 2;
        }
        // The toolkit's active theme changes at once, during parsing, so it stays changed even if
        // a later argument is refused.
        qk_theme_active_ref() = out.theme;
        return 0;
    }

    // The text after the first "=", else the next argument (consumed); false when neither.
    bool take_value(const char* arg, std::string& value) {
        // Only the first "=" separates, so "--screenshot=a=b.png" gives "a=b.png". "--screenshot="
        // gives an empty value and still returns true, which is why callers test for empty
        // themselves.
        if (const char* eq = std::strchr(arg, '=')) {
            value = eq + 1;
            return true;
        }
        if (i + 1 >= argc) return false;
        // Advancing the index here keeps the main loop from seeing the value again as an argument
        // of its own. Unlike theme(), this takes the next argument even when it starts with "--".
        value = argv[++i];
        return true;
    }

    int theme(const char* arg) {
        // "--theme" is seven characters long, so arg[7] is either the "=" or the terminating zero,
        // and the name starts at arg + 8.
        if (arg[7] == '=') return select_theme(arg + 8);
        // A following option is not taken for a theme name: "--theme --verbose" prints the list
        // and returns 1, just as a final "--theme" does.
        if (i + 1 >= argc || std::strncmp(argv[i + 1], "--", 2) == 0) {
            qk_theme_list_print(out_stream);
            return 1;
        }
        return select_theme(argv[++i]);
    }

    int geometry(const char* arg) {
        std::string value;
        if (!take_value(arg, value)) return fail("--geometry needs WxH");
        // Scanned as long so that a number beyond int cannot wrap into the range.
        long w = 0, h = 0;
        // Catches trailing text: "800x600" converts two items and passes, while "800x600px"
        // converts a third, the "p", and is refused.
        char extra;
        if (std::sscanf(value.c_str(), "%ldx%ld%c", &w, &h, &extra) != 2 || w < 200 || w > 7680 ||
            h < 150 || h > 4320)
            return fail("invalid --geometry '" + value + "' (want WxH, 200x150..7680x4320)");
        out.width = static_cast<int>(w);
        out.height = static_cast<int>(h);
        return 0;
    }

    int screenshot(const char* arg) {
        std::string value;
        if (!take_value(arg, value) || value.empty()) return fail("--screenshot needs a file");
        out.screenshot_path = value;
        return 0;
    }

    int logging(const char* arg) {
        if (csv_columns.empty()) return fail("--logging not supported by this app");
        std::string value;
        if (!take_value(arg, value) || value.empty()) return fail("--logging needs a file");
        out.logging_path = value;
        return 0;
    }

    int interval(const char* arg) {
        if (csv_columns.empty())
            return fail("--interval not supported by this app (logging is N/A, see README)");
        std::string value;
        if (!take_value(arg, value)) return fail("--interval needs seconds");
        char* end = nullptr;
        // Text without a leading number gives 0, which the minimum below refuses, so an empty
        // value fails too; "5s" fails because parsing stops at the "s".
        out.interval = std::strtod(value.c_str(), &end);
        // Not finite (inf, 1e999, nan) or too short is not an interval.
        if (*end != '\0' || !std::isfinite(out.interval) || !(out.interval >= kQkMinInterval))
            return fail("invalid --interval '" + value + "' (must be a number > 0)");
        return 0;
    }

    int render_mode(const char* arg) {
        std::string value;
        if (!take_value(arg, value) || value.empty())
            return fail("--render-mode needs immediate|dirty|retained");
        // "prerender" is accepted as a mode as well; qk_options_parse treats it like the
        // --prerender option.
        if (value != "immediate" && value != "dirty" && value != "retained" && value != "prerender")
            return fail("invalid --render-mode '" + value + "' (want immediate|dirty|retained)");
        out.render_mode = value;
        return 0;
    }

    int app_option(const char* arg) {
        for (const std::string& name : app_option_names) {
            // A listed name ending in "=" matches by prefix, so "--size=" accepts "--size=10";
            // other names must match exactly. The argument is passed on whole, and a value given
            // separately follows it into the rest list through step() if it does not start with
            // "--".
            const bool prefix = !name.empty() && name.back() == '=' &&
                                std::strncmp(arg, name.c_str(), name.size()) == 0;
            if (name == arg || prefix) {
                out.rest.push_back(arg);
                return 0;
            }
        }
        return fail(std::string("unknown option ") + arg);
    }

    // One argument at argv[i]; -1 when option processing ends here, else 0, 1 or 2.
    int step(const char* a) {
        auto is = [a](const char* s) { return std::strcmp(a, s) == 0; };
        auto starts = [a](const char* s) { return std::strncmp(a, s, std::strlen(s)) == 0; };
        // This argument and everything after it go to the application unread, so common options
        // placed behind it have no effect here.
        if (is("--logic")) {
            for (int k = i; k < argc; ++k)
                out.rest.push_back(argv[k]);
            return -1;
        }
        if (is("--help") || is("-h")) {
            std::fputs(qk_options_usage(app_name, app_options_text, csv_columns).c_str(),
                       out_stream);
            return 1;
        }
        if (is("--version")) {
            std::fprintf(out_stream, "%s %s\n", app_name, version);
            return 1;
        }
        // Testing for the exact name or the name with "=" keeps longer names such as "--themes"
        // out; those reach app_option().
        if (is("--theme") || starts("--theme=")) return theme(a);
        if (is("--geometry") || starts("--geometry=")) return geometry(a);
        if (is("--fullscreen")) {
            out.fullscreen = true;
            return 0;
        }
        if (is("--screenshot") || starts("--screenshot=")) return screenshot(a);
        if (is("--verbose") || is("--quiet")) {
            out.verbosity = is("--verbose") ? 1 : -1;
            return 0;
        }
        if (is("--logging") || starts("--logging=")) return logging(a);
        if (is("--interval") || starts("--interval=")) return interval(a);
        if (is("--prerender")) {
            out.prerender = true;
            return 0;
        }
        if (is("--render-mode") || starts("--render-mode=")) return render_mode(a);
        // Must come after all the common options, since it refuses any name the application did
        // not list. Arguments with a single dash, apart from -h, fall through to the rest list.
        if (starts("--")) return app_option(a);
        out.rest.push_back(a);
        return 0;
    }
};

} // namespace

int qk_options_parse(int argc, char** argv, const char* app_name, const char* version,
                     const char* app_options_text, const std::vector<std::string>& app_option_names,
                     const std::vector<std::string>& csv_columns, QkOptions& out, FILE* out_stream,
                     FILE* err_stream) {
    xf::program_name() = app_name;
    Parser p{argc,        argv, app_name,   version,   app_options_text, app_option_names,
             csv_columns, out,  out_stream, err_stream};
    for (; p.i < argc; ++p.i) {
        const int r = p.step(argv[p.i]);
        if (r == -1) break;
        // Help, version, a theme list or an error returns before the render mode and design are
        // touched; options already read remain in the result.
        if (r != 0) return r;
    }

    // The environment counts only when no theme has been chosen yet. An empty variable is the same
    // as an unset one, but an unknown name fails like a wrong argument.
    if (!out.theme) {
        const char* env = std::getenv("QUILLKIT_THEME");
        if (env && *env && p.select_theme(env) != 0) return 2;
    }

    // Prerender wins whatever the order: "--prerender --render-mode dirty" still ends up retained.
    // With neither option given no branch runs, and the render mode state keeps the value it had.
    if (out.prerender || out.render_mode == "prerender") {
        xf::render_mode_state() = xf::kRenderRetained;
        xf::prerender_state() = true;
    } else if (out.render_mode == "immediate") {
        xf::render_mode_state() = xf::kRenderImmediate;
    } else if (out.render_mode == "dirty") {
        xf::render_mode_state() = xf::kRenderDirty;
    } else if (out.render_mode == "retained") {
        xf::render_mode_state() = xf::kRenderRetained;
    }

    qk_apply_design(out.theme);
    return 0;
}
