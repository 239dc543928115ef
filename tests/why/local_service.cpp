/*
 * Starts a service as a child process and accepts it only once that very process is shown to own
 * the listening port. The proof joins two views of /proc: the table of TCP sockets gives the inode
 * that listens on the port, and the process's descriptors show whether it holds that inode. The
 * LocalService constructor repeats pick, start and check with a new port each time, and keeps the
 * process only on success. The HTTP requests go through curl to the port of the current attempt.
 */
#include "local_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace why_test {

namespace {

// An attempt waits at most kStartSeconds, so a service that runs but does not answer holds the
// constructor for about 5 x 20 = 100 s.
constexpr int kAttempts = 5;
constexpr double kStartSeconds = 20;

// The inode of the socket listening on 127.0.0.1:`port`, from /proc/net/tcp; "" when none.
std::string listening_inode(int port) {
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line); // the header
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, inode;
        f >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        if (address == local && state == "0A") return inode; // TCP_LISTEN
    }
    return "";
}

// Whether process `pid` has the socket with this inode open.
bool holds_socket(pid_t pid, const std::string& inode) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::string& fd : hs_test::names_in(fds)) {
        char target[64];
        const ssize_t n = readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
        // readlink adds no terminating zero, so the string is built from the length it returned.
        if (n > 0 && std::string(target, n) == "socket:[" + inode + "]") return true;
    }
    return false;
}

} // namespace

int loopback_socket(int* port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in `addr` is still 0, which makes the kernel choose one; getsockname then reads it
    // back. The caller owns the returned socket.
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(s);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return s;
}

int free_port() {
    int port = -1;
    const int s = loopback_socket(&port);
    if (s < 0) return -1;
    close(s);
    return port;
}

bool listens_on(pid_t pid, int port) {
    const std::string inode = listening_inode(port);
    // A child between fork and exec still holds the sockets of the test itself.
    return !inode.empty() && holds_socket(pid, inode) && !holds_socket(getpid(), inode);
}

LocalService::LocalService(const Command& command, const std::string& ready_path,
                           const std::string& out_dir, int first_port) {
    for (int port = first_port > 0 ? first_port : free_port(); attempts_ < kAttempts;
         port = free_port()) {
        ++attempts_;
        // Skipped but already counted, so the loop ends even when no port can be had.
        if (port <= 0) continue;
        // setpriv replaces itself with the command, so the pid stays the service's own.
        std::vector<std::string> argv = {"setpriv", "--pdeathsig", "KILL", "--"};
        for (const std::string& arg : command(port))
            argv.push_back(arg);
        auto proc = std::make_unique<hs_test::Proc>(argv, hs_test::Env{}, out_dir);
        // Set before the wait, because get() builds its URL from it.
        port_ = port;
        bool ready = false;
        hs_test::wait_until(
            [&] {
                // The port is checked first, so a stranger listening there is not even asked.
                ready = listens_on(proc->pid(), port) && !get(ready_path, 2).empty();
                return ready || !proc->running();
            },
            kStartSeconds, 50);
        // Still listening: the answer was its own.
        if (ready && proc->running() && listens_on(proc->pid(), port)) {
            proc_ = std::move(proc);
            return;
        }
        log_ = "attempt " + std::to_string(attempts_) + " on port " + std::to_string(port) + ":\n" +
               proc->err() + log_;
    }
    port_ = -1;
}

std::string LocalService::address() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string LocalService::get(const std::string& path, double seconds) const {
    // With -f an HTTP error status counts as failure. The 5 extra seconds let curl reach its own
    // limit first.
    const hs_test::CmdResult r = hs_test::run_cmd(
        {"curl", "-sf", "--max-time", std::to_string(seconds), "http://" + address() + path}, {},
        seconds + 5);
    return r.status == 0 ? r.out : "";
}

LocalService node_exporter(const std::string& textfiles, const std::string& out_dir,
                           int first_port) {
    return LocalService(
        [&](int port) {
            return std::vector<std::string>{"prometheus-node-exporter",
                                            "--web.listen-address=127.0.0.1:" +
                                                std::to_string(port),
                                            "--collector.disable-defaults", "--collector.textfile",
                                            "--collector.textfile.directory=" + textfiles};
        },
        "/metrics", out_dir, first_port);
}

} // namespace why_test
