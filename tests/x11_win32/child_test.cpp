// The child registry with real child processes started by CreateProcessW.
#include <gtest/gtest.h>

#include "x11_win32/x11_win32_internal.h"

#include "x11_win32/beside_self.h"

#include <string>

namespace {

constexpr DWORD kWaitMs = 10000;

// One started helper. `handle` is the one handed to the registry; `watch` is the test's own
// duplicate, so the test can wait for the exit and always ends the child.
struct Child {
    DWORD pid = 0;
    HANDLE handle = nullptr;
    HANDLE watch = nullptr;
    HANDLE input = nullptr; // write end of the child's standard input

    explicit Child(const std::wstring& args) {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE read = nullptr;
        if (!CreatePipe(&read, &input, &inherit, 0)) return;
        SetHandleInformation(input, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = read;
        const std::wstring exe = beside_self(L"x11_win32_child_helper.exe");
        std::wstring command = L"\"" + exe + L"\" " + args;
        PROCESS_INFORMATION info{};
        const BOOL made = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                         nullptr, nullptr, &startup, &info);
        CloseHandle(read);
        if (!made) return;
        CloseHandle(info.hThread);
        pid = info.dwProcessId;
        handle = info.hProcess;
        DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &watch, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
    }
    ~Child() {
        release_input();
        if (watch) {
            if (WaitForSingleObject(watch, 0) == WAIT_TIMEOUT) TerminateProcess(watch, 99);
            WaitForSingleObject(watch, kWaitMs);
            CloseHandle(watch);
        }
    }
    void release_input() {
        if (input) CloseHandle(input);
        input = nullptr;
    }
    bool ended() const { return WaitForSingleObject(watch, kWaitMs) == WAIT_OBJECT_0; }
    DWORD exit_code() const {
        DWORD code = 0;
        GetExitCodeProcess(watch, &code);
        return code;
    }
};

TEST(ChildRegistry, PolledWhileRunningThenAfterExit) {
    Child child(L"wait 258");
    ASSERT_NE(child.watch, nullptr) << "helper did not start";
    const int pid = int(child.pid);
    EXPECT_EQ(qk_win32_register_child(pid, child.handle), 0);
    int status = -7;
    EXPECT_EQ(qk_win32_child_exited(pid, &status), 0);
    EXPECT_EQ(qk_win32_child_exited(pid, &status), 0) << "still running, every time";
    EXPECT_EQ(status, -7) << "untouched while running";
    // The registry is not part of the display and survives its closing.
    XOpenDisplay(nullptr);
    XCloseDisplay(nullptr);
    child.release_input();
    ASSERT_TRUE(child.ended());
    EXPECT_EQ(child.exit_code(), 258u);
    EXPECT_EQ(qk_win32_child_exited(pid, &status), pid);
    EXPECT_EQ(status, 2) << "the low 8 bits of 258";
    EXPECT_EQ(qk_win32_child_exited(pid, &status), -1) << "the entry is gone";
}

TEST(ChildRegistry, ExitStatusIsTheLowByteOfTheExitCode) {
    struct Row {
        const wchar_t* code;
        int status;
    };
    const Row rows[] = {{L"0", 0}, {L"1", 1}, {L"255", 255}, {L"256", 0}, {L"0x1234", 0x34}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.status));
        Child child(std::wstring(L"exit ") + row.code);
        ASSERT_NE(child.watch, nullptr);
        qk_win32_register_child(int(child.pid), child.handle);
        ASSERT_TRUE(child.ended());
        int status = -7;
        EXPECT_EQ(qk_win32_child_exited(int(child.pid), &status), int(child.pid));
        EXPECT_EQ(status, row.status);
    }
}

TEST(ChildRegistry, ExitCode259CannotBeToldFromRunning) {
    Child child(L"exit 259");
    ASSERT_NE(child.watch, nullptr);
    qk_win32_register_child(int(child.pid), child.handle);
    ASSERT_TRUE(child.ended());
    int status = -7;
    EXPECT_EQ(qk_win32_child_exited(int(child.pid), &status), 0);
    EXPECT_EQ(qk_win32_child_exited(int(child.pid), &status), 0);
    EXPECT_EQ(status, -7);
}

TEST(ChildRegistry, KillEndsAChildWithCodeOne) {
    struct Row {
        const char* name;
        bool registered;
    };
    for (const Row& row : {Row{"registered", true}, Row{"not registered", false}}) {
        SCOPED_TRACE(row.name);
        Child child(L"wait 0");
        ASSERT_NE(child.watch, nullptr);
        const int pid = int(child.pid);
        if (row.registered) qk_win32_register_child(pid, child.handle);
        EXPECT_EQ(qk_win32_kill_child(pid), 0);
        ASSERT_TRUE(child.ended());
        EXPECT_EQ(child.exit_code(), 1u);
        if (row.registered) {
            EXPECT_EQ(qk_win32_child_exited(pid, nullptr), pid) << "the entry stayed for the poll";
            EXPECT_EQ(qk_win32_child_exited(pid, nullptr), -1);
        } else {
            EXPECT_EQ(qk_win32_child_exited(pid, nullptr), -1) << "killing registers nothing";
            CloseHandle(child.handle);
        }
    }
}

TEST(ChildRegistry, UnknownIdentifiers) {
    const int nobody = 0x7FFFFFF0;
    int status = -7;
    EXPECT_EQ(qk_win32_child_exited(nobody, &status), -1);
    EXPECT_EQ(status, -7);
    EXPECT_EQ(qk_win32_kill_child(nobody), -1);
}

TEST(ChildRegistry, RegisteringAgainReplacesTheHandleWithoutClosingIt) {
    Child first(L"wait 0");
    Child second(L"exit 7");
    ASSERT_NE(first.watch, nullptr);
    ASSERT_NE(second.watch, nullptr);
    const int pid = int(first.pid);
    qk_win32_register_child(pid, first.handle);
    qk_win32_register_child(pid, second.handle);
    ASSERT_TRUE(second.ended());
    int status = -7;
    EXPECT_EQ(qk_win32_child_exited(pid, &status), pid) << "the second handle was polled";
    EXPECT_EQ(status, 7);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(first.handle, &code)) << "the first handle is still open";
    EXPECT_EQ(code, DWORD(STILL_ACTIVE));
    CloseHandle(first.handle);
}

} // namespace
