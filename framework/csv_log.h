#pragma once
// The append-only CSV event log: a checked header line, then one row per event.
#include <string>
#include <vector>

class QkCsvLogger {
  public:
    QkCsvLogger() = default;
    QkCsvLogger(const QkCsvLogger&) = delete;
    QkCsvLogger& operator=(const QkCsvLogger&) = delete;
    ~QkCsvLogger();

    // Opens `path` (a regular file, or absent) for appending. An existing file must start
    // with header(); anything else is refused and left untouched. `app` and `columns` are
    // kept even when this fails.
    bool open(const std::string& path, const std::string& app,
              const std::vector<std::string>& columns, std::string& err);
    // "timestamp,app,event" and ",column" for each column, without the line feed.
    std::string header() const;
    // One row stamped with the UTC time, written whole or not at all. Missing values give
    // empty fields, extra values are dropped. Does nothing when no file is open.
    void log(const std::vector<std::string>& values, const char* event);
    // Writes the "shutdown" row and closes the file; does nothing when already closed.
    void close();

  private:
    void report(const std::string& why);

    int fd = -1;
    std::string path;
    std::string app;
    std::vector<std::string> columns;
    bool closed = true;
    bool write_failed = false; // a failed write is reported once, then rows go on
};
