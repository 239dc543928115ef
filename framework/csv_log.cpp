#include "framework/csv_log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "framework/paths.h"

QkCsvLogger::~QkCsvLogger() {
    close();
}

std::string QkCsvLogger::header() const {
    std::string h = "timestamp,app,event";
    for (const std::string& c : columns)
        h += "," + c;
    return h;
}

bool QkCsvLogger::open(const std::string& path, const std::string& app_name,
                       const std::vector<std::string>& column_names, std::string& err) {
    app = app_name;
    columns = column_names;
    qk_make_parent_dirs(path);

    bool has_header = false;
    bool ends_open = false;
    if (FILE* in = std::fopen(path.c_str(), "rb")) {
        // The whole first line, NUL bytes included: one longer than the buffer never matches.
        char buf[4096];
        const size_t n = std::fread(buf, 1, sizeof buf, in);
        if (n > 0) {
            const char* lf = static_cast<const char*>(std::memchr(buf, '\n', n));
            const bool whole = lf || n < sizeof buf;
            std::string first(buf,
                              lf ? static_cast<size_t>(lf - buf) : std::min(n, sizeof buf - 1));
            while (!first.empty() && first.back() == '\r')
                first.pop_back();
            if (!whole || first != header()) {
                err = "logging file " + path + " exists with different header '" + first +
                      "', expected '" + header() + "'; refusing to append/truncate";
                std::fclose(in);
                return false;
            }
            has_header = true;
            // A file whose last line has no line feed (made by hand, or a row cut short by a
            // full disk) would have the first new row glued onto that line.
            if (std::fseek(in, -1, SEEK_END) == 0) ends_open = std::fgetc(in) != '\n';
        }
        std::fclose(in);
    }

    file = std::fopen(path.c_str(), "ab");
    if (!file) {
        err = "cannot open logging file " + path + ": " + std::strerror(errno);
        return false;
    }
    closed = false;
    write_failed = false;
    if (!has_header || ends_open) {
        const std::string h = has_header ? "\n" : header() + "\n";
        const bool ok = std::fputs(h.c_str(), file) >= 0;
        check_write(std::fflush(file) == 0 && ok);
    }
    return true;
}

void QkCsvLogger::log(const std::vector<std::string>& values, const char* event) {
    if (!file) return;
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);

    bool ok = std::fprintf(file, "%s,%s,%s", stamp, app.c_str(), event) >= 0;
    for (size_t i = 0; i < columns.size(); ++i)
        ok = std::fprintf(file, ",%s", i < values.size() ? values[i].c_str() : "") >= 0 && ok;
    ok = std::fputc('\n', file) != EOF && ok;
    check_write(std::fflush(file) == 0 && ok);
}

void QkCsvLogger::close() {
    if (!file || closed) return;
    log({}, "shutdown");
    check_write(std::fclose(file) == 0);
    file = nullptr;
    closed = true;
}

// A full disk must not lose rows silently; one message is enough, the program goes on.
void QkCsvLogger::check_write(bool ok) {
    if (ok || write_failed) return;
    write_failed = true;
    std::fprintf(stderr, "error: %s\n", std::strerror(errno));
}
