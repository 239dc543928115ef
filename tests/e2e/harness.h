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
#include "support/process.h"
#include "support/text_files.h"
#include "support/wait_until.h"

namespace e2e {

// $HS_BINARY_DIR/hangscope.
std::string hangscope_path();

using hs_test::CmdResult;
using hs_test::count_of;
using hs_test::Env;
using hs_test::kUnset;
using hs_test::names_in;
using hs_test::Proc;
using hs_test::read_file;
using hs_test::run_cmd;
using hs_test::split_lines;
using hs_test::TempDir;
using hs_test::wait_until;
using hs_test::write_file;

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

// In the flat look: whether report row `row` of the list has the selection's background
// (right of every cell's text), and whether the button whose left edge is `button_x` (20
// or 200) shows the focus ring.
bool flat_row_selected(const Image& image, int row);
bool flat_focus_ring(const Image& image, int button_x);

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
    std::vector<long long> seconds;     // each whole row's timestamp, seconds since 1970 UTC
    std::vector<std::string> bad_lines; // lines that are neither, with their numbers
};
CsvLog read_csv_log(const std::string& path);

constexpr const char* kTitle = "hangscope - util_plovik";
constexpr const char* kFont = "-misc-fixed-medium-r-normal--13-*";

} // namespace e2e
