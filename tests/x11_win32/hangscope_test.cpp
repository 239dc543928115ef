// hangscope.exe as a user runs it under Wine: informational options, the screenshot, the CSV
// log, and closing the window. PNG files are decoded by the platform's own codec (WIC).
#include <gtest/gtest.h>

#ifndef UNICODE
#define UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <wincodec.h>

#include "framework/theme.h"
#include "support/text_files.h"
#include "x11_win32/beside_self.h"

#include <string>
#include <vector>

namespace {

constexpr DWORD kRunMs = 60000;
constexpr int kStartAttempts = 3;
constexpr int kListed = 128; // the most processes one scan holds

// The test's paths and options are ASCII.
std::string narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text)
        out += char(c);
    return out;
}

std::string read_file(const std::wstring& path) {
    return hs_test::read_file(narrow(path));
}

// A scratch folder of this test process, removed file by file at the end.
class Scratch {
  public:
    Scratch() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        dir_ = std::wstring(temp) + L"hs_win32_" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(dir_.c_str(), nullptr);
    }
    ~Scratch() {
        for (const std::wstring& f : files_)
            DeleteFileW(f.c_str());
        for (auto it = dirs_.rbegin(); it != dirs_.rend(); ++it)
            RemoveDirectoryW(it->c_str());
        RemoveDirectoryW(dir_.c_str());
    }
    std::wstring file(const std::wstring& name) {
        files_.push_back(dir_ + L"\\" + name);
        DeleteFileW(files_.back().c_str());
        return files_.back();
    }
    void will_make_dir(const std::wstring& name) { dirs_.push_back(dir_ + L"\\" + name); }

  private:
    std::wstring dir_;
    std::vector<std::wstring> files_;
    std::vector<std::wstring> dirs_;
};

struct Outcome {
    DWORD exit_code = 0;
    bool finished = false;
    std::string out, err;
};

// Starts hangscope.exe with standard output and error going to files.
class Program {
  public:
    Program(const std::wstring& args, Scratch& scratch)
        : out_path_(scratch.file(L"stdout" + std::to_wstring(++count_))),
          err_path_(scratch.file(L"stderr" + std::to_wstring(count_))) {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE out = CreateFileW(out_path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, 0, nullptr);
        HANDLE err = CreateFileW(err_path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, 0, nullptr);
        if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE)
            start_errors_ += " (no output file: error " + std::to_string(GetLastError()) + ")";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out;
        startup.hStdError = err;
        const std::wstring exe = beside_self(L"hangscope.exe");
        std::wstring command = L"\"" + exe + L"\" " + args;
        PROCESS_INFORMATION info{};
        // Wine reports a start as failed when the new process dies before its start-up is
        // complete, which a loaded machine has been seen to cause once in a fresh prefix;
        // hangscope.exe has not run then, so such a start is tried again, a bounded number of
        // times, and every error is kept for the message.
        for (int attempt = 0; attempt < kStartAttempts && !process_; ++attempt) {
            if (CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               nullptr, &startup, &info)) {
                CloseHandle(info.hThread);
                process_ = info.hProcess;
                pid_ = info.dwProcessId;
            } else {
                start_errors_ += " " + std::to_string(GetLastError());
                Sleep(1000);
            }
        }
        CloseHandle(out);
        CloseHandle(err);
    }
    ~Program() {
        if (!process_) return;
        if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 99);
        WaitForSingleObject(process_, kRunMs);
        CloseHandle(process_);
    }
    bool started() const { return process_ != nullptr; }
    const std::string& start_errors() const { return start_errors_; }
    // The program's own visible top-level window of the layer's class, waited for.
    HWND window() const {
        struct Search {
            DWORD pid;
            HWND found;
        } search{pid_, nullptr};
        for (int i = 0; i < 300 && !search.found; ++i) {
            EnumWindows(
                [](HWND hwnd, LPARAM param) -> BOOL {
                    auto* s = reinterpret_cast<Search*>(param);
                    DWORD owner = 0;
                    GetWindowThreadProcessId(hwnd, &owner);
                    wchar_t name[32] = {};
                    GetClassNameW(hwnd, name, 32);
                    if (owner == s->pid && IsWindowVisible(hwnd) &&
                        std::wstring(name) == L"QuillkitXWin32")
                        s->found = hwnd;
                    return !s->found;
                },
                LPARAM(&search));
            if (!search.found) Sleep(100);
        }
        return search.found;
    }
    std::string out() const { return read_file(out_path_); }
    Outcome wait() {
        Outcome o;
        o.finished = process_ && WaitForSingleObject(process_, kRunMs) == WAIT_OBJECT_0;
        if (o.finished) GetExitCodeProcess(process_, &o.exit_code);
        o.out = read_file(out_path_);
        o.err = read_file(err_path_);
        return o;
    }

  private:
    static inline int count_ = 0;
    std::wstring out_path_, err_path_;
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
    std::string start_errors_;
};

Outcome run(const std::wstring& args, Scratch& scratch) {
    Program program(args, scratch);
    EXPECT_TRUE(program.started())
        << "CreateProcessW failed with the errors" << program.start_errors();
    Outcome o = program.wait();
    EXPECT_TRUE(o.finished) << "hangscope.exe did not end in time";
    return o;
}

struct Decoded {
    bool ok = false;
    UINT width = 0, height = 0;
    std::vector<BYTE> bgr; // 24-bit rows, blue first
    uint32_t rgb(UINT x, UINT y) const {
        const BYTE* p = &bgr[(size_t(y) * width + x) * 3];
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
};

Decoded decode_png(const std::wstring& path) {
    Decoded d;
    IWICImagingFactory* factory = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&factory))))
        return d;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    if (SUCCEEDED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                     WICDecodeMetadataCacheOnDemand, &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&d.width, &d.height)) &&
        SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
        SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone,
                                        nullptr, 0.0, WICBitmapPaletteTypeCustom))) {
        d.bgr.resize(size_t(d.width) * d.height * 3);
        d.ok = SUCCEEDED(
            converter->CopyPixels(nullptr, d.width * 3, UINT(d.bgr.size()), d.bgr.data()));
    }
    if (converter) converter->Release();
    if (frame) frame->Release();
    if (decoder) decoder->Release();
    factory->Release();
    return d;
}

class HangscopeExe : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    static void TearDownTestSuite() { CoUninitialize(); }
    Scratch scratch;
};

// What the Linux build prints, byte for byte: plain LF line ends included.
TEST_F(HangscopeExe, InformationalOptionsPrintAndExit) {
    struct Row {
        const wchar_t* args;
        DWORD exit_code;
        const char* out_begins; // null: standard output stays empty
        const char* err_begins; // null: standard error stays empty
    };
    const Row rows[] = {
        {L"--version", 0, "hangscope " HANGSCOPE_VERSION "\n", nullptr},
        {L"--help", 0, "usage: hangscope [common options] [app options]\n", nullptr},
        {L"--theme", 0, "", nullptr},
        {L"--geometry 800X600", 2, nullptr,
         "error: invalid --geometry '800X600' (want WxH, 200x150..7680x4320)\nusage: hangscope"},
        {L"--theme no-such-theme", 2, nullptr,
         "error: unknown theme 'no-such-theme'\nAvailable themes"},
        {L"--rescan soon", 2, nullptr,
         "error: invalid --rescan 'soon' (must be a number of seconds >= 0.1)\nusage: hangscope"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(narrow(row.args));
        const Outcome o = run(row.args, scratch);
        EXPECT_EQ(o.exit_code, row.exit_code);
        EXPECT_EQ(o.out.rfind(row.out_begins ? row.out_begins : "", 0), 0u) << o.out;
        EXPECT_EQ(o.err.rfind(row.err_begins ? row.err_begins : "", 0), 0u) << o.err;
        if (!row.out_begins) {
            EXPECT_EQ(o.out, "");
        }
        if (!row.err_begins) {
            EXPECT_EQ(o.err, "");
        }
        EXPECT_EQ(o.out.find('\r'), std::string::npos) << "no CR on standard output";
        EXPECT_EQ(o.err.find('\r'), std::string::npos) << "no CR on standard error";
    }
    const Outcome themes = run(L"--theme", scratch);
    for (const QkTheme& theme : kQkThemes)
        EXPECT_NE(themes.out.find(theme.name), std::string::npos) << theme.name;
}

// The text report of one scan: the status line, the column header, then one line per process
// or the empty-list line. Without a readable /proc only the failure status is checked.
void expect_report(const std::string& out) {
    const std::vector<std::string> lines = hs_test::split_lines(out);
    ASSERT_GE(lines.size(), 1u) << out;
    int count = -1;
    if (std::sscanf(lines[0].c_str(), "hangscope: %d process(es) in D-state now", &count) != 1) {
        EXPECT_EQ(lines[0], "hangscope: cannot read /proc/uptime");
        return;
    }
    ASSERT_GE(lines.size(), 3u) << out;
    EXPECT_EQ(lines[1], "     PID COMMAND          WCHAN          PROC-AGE");
    if (count == 0) {
        EXPECT_EQ(lines.size(), 3u) << out;
        EXPECT_EQ(lines[2], "  (none - no process is stuck in uninterruptible sleep)");
    } else if (count <= kListed) {
        EXPECT_EQ(lines.size(), size_t(count) + 2) << out;
    } else {
        // More stuck processes on the machine than a scan holds: the rest are counted.
        EXPECT_EQ(lines.size(), size_t(kListed) + 3) << out;
        EXPECT_EQ(lines.back(), "  (" + std::to_string(count - kListed) + " more not listed)");
    }
}

TEST_F(HangscopeExe, ScreenshotIsAPngOfTheWindowAndTheProgramExitsZero) {
    struct Row {
        const char* name;
        std::wstring options;
        UINT width, height;
        const QkTheme* theme; // its background shows in the top-left corner
    };
    const Row rows[] = {
        {"default geometry", L"", 960, 680, nullptr},
        {"given geometry", L"--geometry 640x480", 640, 480, nullptr},
        {"dark theme", L"--theme github-dark --geometry 500x400", 500, 400,
         qk_theme_find("github-dark")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::wstring png = scratch.file(L"shot.png");
        const Outcome o = run(row.options + L" --screenshot \"" + png + L"\"", scratch);
        EXPECT_EQ(o.exit_code, 0u) << o.err;
        EXPECT_EQ(o.err, "screenshot written to " + narrow(png) + "\n");
        expect_report(o.out);
        const Decoded image = decode_png(png);
        ASSERT_TRUE(image.ok) << "not a PNG the platform can decode";
        EXPECT_EQ(image.width, row.width);
        EXPECT_EQ(image.height, row.height);
        const uint32_t corner = row.theme ? uint32_t(row.theme->background.r) << 16 |
                                                uint32_t(row.theme->background.g) << 8 |
                                                uint32_t(row.theme->background.b)
                                          : 0xFFFFFF;
        EXPECT_EQ(image.rgb(0, 0), corner);
        bool drawn = false; // the widgets put other colours in between
        for (UINT y = 0; y < image.height && !drawn; ++y)
            for (UINT x = 0; x < image.width && !drawn; ++x)
                drawn = image.rgb(x, y) != corner;
        EXPECT_TRUE(drawn);
    }
}

// --rescan scans again while the window waits for events: until the screenshot ends the
// program 2 s after its start, every 0.2 s (a report, or the failure on standard error).
TEST_F(HangscopeExe, RescanScansAgainUntilTheProgramEnds) {
    const std::wstring png = scratch.file(L"shot.png");
    const Outcome o = run(L"--rescan 0.2 --screenshot \"" + png + L"\"", scratch);
    EXPECT_EQ(o.exit_code, 0u) << o.err;
    auto count = [](const std::string& text, const std::string& needle) {
        int n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    };
    const int scans =
        count(o.out, "process(es) in D-state now\n") + count(o.err, "hangscope: cannot read /proc");
    EXPECT_GE(scans, 3) << o.out << o.err;
}

TEST_F(HangscopeExe, LoggingWritesSamplesAndTheShutdownRow) {
    // The log's missing parent folders are made along "/" separators.
    scratch.will_make_dir(L"logs");
    std::wstring csv = scratch.file(L"logs\\run.csv");
    for (wchar_t& c : csv)
        if (c == L'\\') c = L'/';
    const std::wstring png = scratch.file(L"log.png");
    const Outcome o =
        run(L"--logging \"" + csv + L"\" --interval 0.5 --screenshot \"" + png + L"\"", scratch);
    EXPECT_EQ(o.exit_code, 0u) << o.err;
    const std::vector<std::string> lines = hs_test::split_lines(read_file(csv));
    ASSERT_GE(lines.size(), 3u) << "header, at least one sample, shutdown";
    EXPECT_EQ(lines.front(), "timestamp,app,event,process_count,procs_running");
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        char stamp[32] = {};
        int processes = -1, running = -1;
        char end = 0;
        EXPECT_EQ(std::sscanf(lines[i].c_str(), "%20[0-9T:Z-],hangscope,sample,%d,%d%c", stamp,
                              &processes, &running, &end),
                  3);
        EXPECT_GT(processes, 0);
        EXPECT_GE(running, 0);
    }
    const std::string& last = lines.back(); // a 20-character UTC time stamp comes first
    ASSERT_GT(last.size(), 20u) << last;
    EXPECT_EQ(last.substr(20), ",hangscope,shutdown,,") << last;
}

// The user closes the window: the delete protocol ends the program with status 0.
TEST_F(HangscopeExe, ClosingTheWindowExitsZero) {
    Program program(L"", scratch);
    ASSERT_TRUE(program.started()) << program.start_errors();
    const HWND window = program.window();
    ASSERT_NE(window, nullptr) << "no window of class QuillkitXWin32";
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    EXPECT_EQ(narrow(title), "hangscope - util_plovik");
    EXPECT_TRUE(IsWindowVisible(window));
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right - client.left, 960);
    EXPECT_EQ(client.bottom - client.top, 680);
    PostMessageW(window, WM_CLOSE, 0, 0);
    const Outcome o = program.wait();
    EXPECT_TRUE(o.finished);
    EXPECT_EQ(o.exit_code, 0u);
    expect_report(o.out);
}

// Real input from the X server: xdotool, a program of the machine Wine runs on, started
// through Wine (which runs native programs but gives no exit code for them, so the shell writes
// it to a file, renamed into place when complete).
class Xdotool {
  public:
    // Runs xdotool with arguments, waiting up to 30 s for it to end; true if it succeeded.
    static bool run(const std::string& arguments) {
        static int count = 0;
        const std::string status = "/tmp/hs_win32_xdotool_" +
                                   std::to_string(GetCurrentProcessId()) + "_" +
                                   std::to_string(++count);
        std::wstring command = L"/bin/sh -c \"xdotool " + wide(arguments) + L"; echo $? >" +
                               wide(status) + L".tmp && mv " + wide(status) + L".tmp " +
                               wide(status) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &info))
            return false;
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        const std::wstring file = L"Z:" + wide(status);
        for (int i = 0; i < 300; ++i) {
            if (GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) {
                const std::string code = read_file(file);
                DeleteFileW(file.c_str());
                return code == "0\n";
            }
            Sleep(100);
        }
        return false;
    }
    // The X window Wine made for a window, as xdotool names it.
    static std::string x_window(HWND hwnd) {
        return std::to_string(uintptr_t(GetPropW(hwnd, L"__wine_x11_whole_window")));
    }

  private:
    static std::wstring wide(const std::string& text) {
        return std::wstring(text.begin(), text.end());
    }
};

// The reports printed so far: one column header per scan.
int reports(const Program& program) {
    int count = 0;
    for (const std::string& line : hs_test::split_lines(program.out()))
        count += line == "     PID COMMAND          WCHAN          PROC-AGE";
    return count;
}

// Waits up to 30 s until the program has printed that many reports.
bool wait_for_reports(const Program& program, int count) {
    for (int i = 0; i < 300 && reports(program) < count; ++i)
        Sleep(100);
    return reports(program) >= count;
}

constexpr int kRefreshX = 100, kRefreshY = 537; // the centre of "Refresh"

// Every press is a press, as on X: a quick double click on Refresh scans twice.
TEST_F(HangscopeExe, EveryClickOfADoubleClickOnRefreshScans) {
    Program program(L"", scratch);
    ASSERT_TRUE(program.started()) << program.start_errors();
    const HWND window = program.window();
    ASSERT_NE(window, nullptr);
    const std::string xid = Xdotool::x_window(window);
    ASSERT_NE(xid, "0") << "no X window behind the window";
    ASSERT_TRUE(wait_for_reports(program, 1)) << "the first scan";
    struct Row {
        const char* name;
        int delay_ms; // between the two clicks
    };
    const Row rows[] = {{"double click", 60}, {"two clicks 0.35 s apart", 350}};
    int expected = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expected += 2;
        ASSERT_TRUE(Xdotool::run("mousemove --window " + xid + " " + std::to_string(kRefreshX) +
                                 " " + std::to_string(kRefreshY) + " click --repeat 2 --delay " +
                                 std::to_string(row.delay_ms) + " 1"));
        EXPECT_TRUE(wait_for_reports(program, expected)) << reports(program) << " reports";
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
    const Outcome o = program.wait();
    EXPECT_TRUE(o.finished);
    EXPECT_EQ(o.exit_code, 0u);
    EXPECT_EQ(reports(program), expected) << "one scan per click, no more";
}

// Alt+Space gives key events only: no window menu takes the next click, and no modal loop
// keeps the layer's lock from the service thread, which takes the screenshot and ends.
TEST_F(HangscopeExe, AltSpaceOpensNoWindowMenu) {
    const std::wstring png = scratch.file(L"alt_space.png");
    Program program(L"--screenshot \"" + png + L"\"", scratch);
    ASSERT_TRUE(program.started()) << program.start_errors();
    const HWND window = program.window();
    ASSERT_NE(window, nullptr);
    const std::string xid = Xdotool::x_window(window);
    ASSERT_TRUE(wait_for_reports(program, 1));
    // The pointer over the window gives it the keyboard: no window manager runs.
    ASSERT_TRUE(Xdotool::run("mousemove --window " + xid + " 5 5 key alt+space"));
    ASSERT_TRUE(Xdotool::run("mousemove --window " + xid + " " + std::to_string(kRefreshX) + " " +
                             std::to_string(kRefreshY) + " click 1"));
    EXPECT_TRUE(wait_for_reports(program, 2)) << "the click after Alt+Space went elsewhere";
    const Outcome o = program.wait();
    EXPECT_TRUE(o.finished) << "hangscope.exe did not end in time";
    EXPECT_EQ(o.exit_code, 0u) << o.err;
    EXPECT_EQ(o.err, "screenshot written to " + narrow(png) + "\n");
    EXPECT_TRUE(decode_png(png).ok);
}

} // namespace
