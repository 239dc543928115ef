#pragma once
// Support for tests that run the real hangscope binary: a private X server (optionally with
// openbox), started processes with captured output, bounded waits, input through xdotool,
// pictures of windows and PNG files, and a search for text drawn in the program's font.
// Everything started here is ended by the destructor of the object that started it.
#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/own_xvfb.h"
#include "support/text_files.h"
#include "support/wait_until.h"

namespace e2e {

// $HS_BINARY_DIR/hangscope.
std::string hangscope_path();

// A fresh directory, removed with everything in it by the destructor.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

using hs_test::names_in;
using hs_test::read_file;
using hs_test::split_lines;
using hs_test::wait_until;
using hs_test::write_file;
int count_of(const std::string& text, const std::string& needle);

// Environment changes for a started process: a value sets the variable, kUnset removes it.
extern const char* const kUnset;
using Env = std::map<std::string, std::string>;

// A started process. Standard output and error go to files (no pipe can fill up), unless
// `stdout_fd` is given. The destructor kills the process group if it is still running.
class Proc {
  public:
    Proc(const std::vector<std::string>& argv, const Env& env, const std::string& out_dir,
         int stdout_fd = -1);
    ~Proc();
    Proc(const Proc&) = delete;
    Proc& operator=(const Proc&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    // Waits at most `seconds` for the end; true when it ended. Then exit_status() is the
    // status of a normal exit, or -1 after a signal (term_signal() names it).
    bool wait_exit(double seconds);
    bool running();
    int exit_status() const { return exit_status_; }
    int term_signal() const { return term_signal_; }
    void send_signal(int sig);
    std::string out() const { return read_file(out_path_); }
    std::string err() const { return read_file(err_path_); }
    // Wait at most `seconds` until standard output (error) holds `needle` at least `times`
    // times; no longer than the process runs.
    bool wait_out(const std::string& needle, int times, double seconds);
    bool wait_err(const std::string& needle, int times, double seconds);
    // Waits until the process's main thread sleeps in poll() (the event loop's wait) on
    // several checks in a row, at most `seconds`. With `woken_after` (a value of
    // sleeps() taken earlier) it must also have woken since.
    bool wait_idle(double seconds, long woken_after = -1);
    // How often the main thread went to sleep so far (its voluntary context switches).
    long sleeps() const;

  private:
    void reap(int options);
    pid_t pid_ = -1;
    std::string out_path_, err_path_;
    int exit_status_ = -1;
    int term_signal_ = 0;
};

// Result of a short command run to its end.
struct CmdResult {
    int status = -1; // exit status, -1 when it did not end normally or in time
    std::string out;
};
CmdResult run_cmd(const std::vector<std::string>& argv, const Env& env, double seconds = 20);

// A private Xvfb (1280x1024x24) and, when asked, openbox on it.
class XServer {
  public:
    explicit XServer(bool with_wm = false);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    bool ok() const { return display_ != nullptr; }
    const std::string& name() const { return name_; } // ":N"
    Display* display() const { return display_; }     // the test's own connection
    Env env() const { return {{"DISPLAY", name_}}; }

  private:
    OwnXvfb xvfb_;
    pid_t wm_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

// The window whose WM_NAME is `title`, once it is viewable; 0 after `seconds`.
Window find_window(Display* display, const std::string& title, double seconds);

// xdotool on the server: a click of a button (1 unless told; 4 and 5 turn the wheel) at
// window coordinates, or one key.
bool click(const XServer& x, Window window, int wx, int wy, int button = 1);
bool key(const XServer& x, Window window, const std::string& keyname);

// 24-bit pictures as 0xRRGGBB values, rows from the top.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> px;
    // Outside the picture (or of a failed capture): a value no pixel has.
    uint32_t at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0xFF000000u;
        return px[static_cast<size_t>(y) * width + x];
    }
};
bool read_png(const std::string& path, Image& image, std::string& err);
Image grab(Display* display, Window window);

struct Rect {
    int x, y, w, h;
};
// Whether `text`, drawn in the program's font (the 13-pixel misc-fixed), appears in `area`
// of the image: every pixel of the glyphs in one colour and no other pixel of the text's
// box in that colour.
bool has_text(Display* display, const Image& image, Rect area, const std::string& text);
// Number of list rows (18 pixels each, starting `first_y`) in the list view that carry any
// pixel of colour `ink`.
int rows_with_ink(const Image& image, int x, int first_y, int w, int rows, uint32_t ink);

// hangscope started on `x` with `args`, the QUILLKIT_ variables unset unless `env` sets them;
// `window` is its window once viewable, 0 when it did not appear within 20 s.
struct App {
    std::unique_ptr<Proc> proc;
    Window window = 0;
};
App start_app(const XServer& x, const std::vector<std::string>& args, const TempDir& dir,
              const Env& env = {});

// The app's window is up, its first report printed and its event loop waiting.
bool settled(App& app);

// Report lines hangscope printed: the number of reports (one header line each).
int report_count(const std::string& out);

// A CSV log as hangscope writes it: the header, then whole sample or shutdown rows.
struct CsvLog {
    bool header = false;                // the first line is the header
    std::vector<std::string> events;    // "sample" or "shutdown" for each whole row
    std::vector<std::string> bad_lines; // lines that are neither, with their numbers
};
CsvLog read_csv_log(const std::string& path);

constexpr const char* kTitle = "hangscope - util_plovik";
constexpr const char* kFont = "-misc-fixed-medium-r-normal--13-*";

} // namespace e2e
