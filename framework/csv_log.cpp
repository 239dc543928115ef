#include "framework/csv_log.h"

#include <cstdio>
#include <ctime>

#include "framework/file_io.h"
#include "framework/paths.h"
#include "proc/printable.h"

namespace {

constexpr size_t kLineMax = 4095; // the longest first line read for the header check

} // namespace

QkCsvLogger::~QkCsvLogger() {
    close();
}

std::string QkCsvLogger::header() const {
    std::string h = "timestamp,app,event";
    for (const std::string& c : columns)
        h += "," + c;
    return h;
}

bool QkCsvLogger::open(const std::string& log_path, const std::string& app_name,
                       const std::vector<std::string>& column_names, std::string& err) {
    app = app_name;
    columns = column_names;
    qk_make_parent_dirs(log_path);

    std::string why;
    const int out = qk_open_regular(log_path, why);
    if (out < 0) {
        err = "cannot open logging file " + log_path + ": " + why;
        return false;
    }
    // The whole first line, NUL bytes and all, must be the header.
    bool has_header = false;
    bool ends_open = false;
    char line[kLineMax];
    const long n = qk_read_at(out, 0, line, sizeof line);
    if (n > 0) {
        std::string first(line, static_cast<size_t>(n));
        first = first.substr(0, first.find('\n'));
        // A first line that fills the buffer without ending is longer than any header.
        const bool whole =
            first.size() < static_cast<size_t>(n) || n < static_cast<long>(sizeof line);
        while (!first.empty() && first.back() == '\r')
            first.pop_back();
        if (!whole || first != header()) {
            err = "logging file " + log_path + " exists with different header '" +
                  qk_printable(first) + "', expected '" + header() +
                  "'; refusing to append/truncate";
            qk_close_file(out, why);
            return false;
        }
        has_header = true;
        // A file whose last line has no line feed (made by hand, or cut short elsewhere)
        // would have the first new row glued onto that line.
        char last = 0;
        const long long size = qk_file_size(out);
        ends_open = size > 0 && qk_read_at(out, size - 1, &last, 1) == 1 && last != '\n';
    }
    if (!has_header || ends_open) {
        const std::string start = has_header ? "\n" : header() + "\n";
        if (!qk_append_whole(out, start.data(), start.size(), why)) {
            err = "cannot write log " + log_path + ": " + why;
            qk_close_file(out, why);
            return false;
        }
    }
    fd = out;
    path = log_path;
    closed = false;
    write_failed = false;
    return true;
}

void QkCsvLogger::log(const std::vector<std::string>& values, const char* event) {
    if (fd < 0) return;
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);

    // One buffer, one write: the row reaches the file whole or not at all.
    std::string row = std::string(stamp) + "," + app + "," + event;
    for (size_t i = 0; i < columns.size(); ++i)
        row += "," + (i < values.size() ? values[i] : std::string());
    row += '\n';
    std::string why;
    if (!qk_append_whole(fd, row.data(), row.size(), why)) report(why);
}

void QkCsvLogger::close() {
    if (fd < 0 || closed) return;
    log({}, "shutdown");
    std::string why;
    if (!qk_close_file(fd, why)) report(why);
    fd = -1;
    closed = true;
}

// A full disk must not lose rows silently; one message is enough, later rows go on as
// soon as there is room again.
void QkCsvLogger::report(const std::string& why) {
    if (write_failed) return;
    write_failed = true;
    std::fprintf(stderr, "error: cannot write log %s: %s\n", path.c_str(), why.c_str());
}
