// A registry of child process handles, so the suite can poll and kill children by pid.
#include "x11_win32_internal.h"

namespace {

std::map<int, HANDLE> g_children; // guarded by g_mu; survives XCloseDisplay

} // namespace

int qk_win32_register_child(int pid, void* handle) {
    LayerLock lock(g_mu);
    g_children[pid] = static_cast<HANDLE>(handle); // a replaced handle stays open
    return 0;
}

int qk_win32_child_exited(int pid, int* status) {
    LayerLock lock(g_mu);
    const auto it = g_children.find(pid);
    if (it == g_children.end()) return -1;
    DWORD code = 0;
    if (!GetExitCodeProcess(it->second, &code)) return -1;
    if (code == STILL_ACTIVE) return 0;     // an exit code of 259 looks the same
    if (status) *status = int(code & 0xFF); // what a POSIX exit status carries
    CloseHandle(it->second);
    g_children.erase(it);
    return pid;
}

int qk_win32_kill_child(int pid) {
    LayerLock lock(g_mu);
    const auto it = g_children.find(pid);
    // A registered child keeps its entry, so the next poll collects exit code 1.
    if (it != g_children.end()) return TerminateProcess(it->second, 1) ? 0 : -1;
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid));
    if (!process) return -1;
    const BOOL killed = TerminateProcess(process, 1);
    CloseHandle(process);
    return killed ? 0 : -1;
}
