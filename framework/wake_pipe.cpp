#include "framework/wake_pipe.h"

#include <cerrno>

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

bool qk_wake_pipe_create(int fds[2]) {
#ifdef _WIN32
    const bool ok = _pipe(fds, 4096, _O_BINARY) == 0;
#else
    // A full pipe must not block a signal handler: the write end does not block.
    const bool ok = pipe(fds) == 0;
    if (ok) fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
#endif
    if (!ok) fds[0] = fds[1] = -1;
    return ok;
}

void qk_wake_pipe_poke(int fd) {
    const int saved = errno; // the interrupted code may be about to read errno
    const unsigned char one = 1;
#ifdef _WIN32
    _write(fd, &one, 1);
#else
    if (write(fd, &one, 1) < 0) {
        // a full pipe already wakes the waiter
    }
#endif
    errno = saved;
}

#ifdef _WIN32
// Pipes cannot be polled on Windows: test readiness every 5 ms.
static bool readable(int fd) {
    const intptr_t os = _get_osfhandle(fd);
    if (os != -1) {
        DWORD avail = 0;
        const HANDLE h = reinterpret_cast<HANDLE>(os);
        if (PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr)) return avail > 0;
        return GetFileType(h) != FILE_TYPE_PIPE;
    }
    WSAPOLLFD p{};
    p.fd = static_cast<SOCKET>(fd);
    p.events = POLLIN;
    return WSAPoll(&p, 1, 0) > 0;
}

void qk_wait_readable(int fd, int timeout_ms) {
    const DWORD start = GetTickCount();
    while (!readable(fd) && GetTickCount() - start < static_cast<DWORD>(timeout_ms))
        Sleep(5);
}
#else
void qk_wait_readable(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, timeout_ms);
}
#endif
