#pragma once
// Runs a piece of a test in a forked child, for state the code under test reads only once
// (environment variables, function-local statics). The child gets a copy of the parent's
// state, so a test process that uses this leaves that state alone itself.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

struct ChildRun {
    std::string out; // everything the child wrote to standard output
    int status = -1; // exit status, or -1 when the child did not exit normally
};

// The child's standard output goes into a pipe; it has `seconds` before SIGALRM ends it.
inline ChildRun run_in_child(const std::function<void()>& body, unsigned seconds = 30) {
    ChildRun run;
    int fds[2];
    if (pipe(fds) != 0) return run;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return run;
    }
    if (pid == 0) {
        alarm(seconds);
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        body();
        std::fflush(stdout);
        _exit(0);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        run.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

// Sets or (value null) removes an environment variable; for use inside a child.
inline void set_env(const char* name, const char* value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}
