#pragma once
// A fresh directory under /tmp for one test, removed afterwards.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/text_files.h"

struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/hs-framework.XXXXXX";
        path = mkdtemp(tmpl) ? tmpl : "";
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

using hs_test::names_in;
using hs_test::read_file;
using hs_test::write_file;
