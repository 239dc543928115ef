#pragma once
// A network service a test starts for itself: on 127.0.0.1 only, on a port that was free,
// in folders of the test's own, dying with the test and ended by pid.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/wait_until.h"

namespace why_test {

// A TCP socket bound to 127.0.0.1 on a port the kernel chose, and that port in `port`; -1
// when none could be had.
int loopback_socket(int* port);

// A port on 127.0.0.1 that was free a moment ago; -1 when none could be had.
int free_port();

// Whether process `pid` holds a TCP socket listening on 127.0.0.1:`port`.
bool listens_on(pid_t pid, int port);

class LocalService {
  public:
    using Command = std::function<std::vector<std::string>(int port)>;
    // Starts `command(port)` and waits until the process itself listens on the port and
    // answers `ready_path` over HTTP. Another process can take a free port before the
    // service binds it: the start then fails (or another program answers), and the next
    // attempt takes another port. `first_port`, when given, is tried first.
    LocalService(const Command& command, const std::string& ready_path, const std::string& out_dir,
                 int first_port = -1);
    bool ok() const { return proc_ != nullptr; }
    int port() const { return port_; }
    int attempts() const { return attempts_; }
    // "127.0.0.1:PORT"
    std::string address() const;
    // The body at `path`, or "" when the request failed or took more than `seconds`.
    std::string get(const std::string& path, double seconds = 10) const;
    // Its standard error (every attempt's, last first), for a failure message.
    const std::string& log() const { return log_; }
    hs_test::Proc& proc() { return *proc_; }

  private:
    std::unique_ptr<hs_test::Proc> proc_;
    int port_ = -1;
    int attempts_ = 0;
    std::string log_;
};

// prometheus-node-exporter with only its textfile collector, on the files of `textfiles`.
LocalService node_exporter(const std::string& textfiles, const std::string& out_dir,
                           int first_port = -1);

} // namespace why_test
