// A child process for the registry tests.
//   child_helper exit N   exits at once with code N
//   child_helper wait N   exits with code N once its standard input reaches end of file
// A watchdog ends it with code 99 after 60 seconds, so a failed test never leaves it behind.
#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

DWORD WINAPI watchdog(void*) {
    Sleep(60000);
    ExitProcess(99);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 100;
    const auto code = UINT(std::strtoul(argv[2], nullptr, 0));
    if (std::strcmp(argv[1], "wait") == 0) {
        CreateThread(nullptr, 0, watchdog, nullptr, 0, nullptr);
        char buffer[64];
        DWORD got = 0;
        while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof(buffer), &got, nullptr) &&
               got > 0) {
        }
    }
    ExitProcess(code);
}
