#pragma once
// The command-line options shared by every application of the suite.
#include <cstdio>
#include <string>
#include <vector>

#include "framework/theme.h"

// The shortest interval between samples, in seconds. A shorter one (down to the tiniest
// double, which no longer moves the schedule) would keep a core busy writing rows.
constexpr double kQkMinInterval = 0.001;

struct QkOptions {
    const QkTheme* theme = nullptr;
    int width = 0; // 0: the application's default size
    int height = 0;
    bool fullscreen = false;
    std::string screenshot_path; // empty: no screenshot
    int verbosity = 0;           // -1 quiet, 0 default, 1 verbose
    std::string logging_path;    // empty: no CSV log
    double interval = 5.0;       // seconds between samples
    std::string render_mode;     // as written on the command line; empty when not given
    bool prerender = false;
    std::vector<std::string> rest; // arguments left to the application
};

// 0 run, 1 served (help, version or theme list printed), 2 usage error or unknown theme
// (message already on `err`). On success also fixes the render mode and applies the design.
int qk_options_parse(int argc, char** argv, const char* app_name, const char* version,
                     const char* app_options_text, const std::vector<std::string>& app_option_names,
                     const std::vector<std::string>& csv_columns, QkOptions& out,
                     FILE* out_stream = stdout, FILE* err_stream = stderr);

// The complete usage text.
std::string qk_options_usage(const char* app_name, const char* app_options_text,
                             const std::vector<std::string>& csv_columns);

// The theme list: a heading and one line per built-in theme.
void qk_theme_list_print(FILE* stream);
