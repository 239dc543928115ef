// Text from /proc as both programs print it: printable UTF-8 stays, every other byte shows
// as "?", as ps shows names in a UTF-8 locale.
#include <gtest/gtest.h>

#include <string>

#include "proc/printable.h"

namespace {

// One case: raw bytes, the text they must turn into, and the terminal columns that text takes.
// Columns are not bytes: "caf\xc3\xa9" is five bytes but four columns.
struct Row {
    const char* name;
    // Strings with their own length, so that a row can hold a NUL; such a row must pass the
    // length, as in ("a\0b", 3), or the text ends at the NUL.
    std::string in, out;
    size_t columns;
};

class Printable : public ::testing::TestWithParam<Row> {};

TEST_P(Printable, ShowsWhatATerminalMayShow) {
    const Row& r = GetParam();
    EXPECT_EQ(qk_printable(r.in), r.out);
    // Measured on the converted text, so each "?" counts as a column.
    EXPECT_EQ(qk_columns(qk_printable(r.in)), r.columns);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, Printable,
    ::testing::Values(
        Row{"ascii", "kworker/0:1", "kworker/0:1", 11},
        Row{"C0 controls and DEL", std::string("a\x01\x1b[2J\n\t\x7f", 9), "a??[2J???", 9},
        Row{"a NUL", std::string("a\0b", 3), "a?b", 3},
        Row{"two-byte CSI, a C1 control",
            "\xc2\x9b"
            "31m",
            "?31m", 4},
        Row{"the first and last C1 controls", "\xc2\x80|\xc2\x9f", "?|?", 3},
        Row{"no-break space, the first after C1", "\xc2\xa0", "\xc2\xa0", 1},
        Row{"Latin-1 letters", "caf\xc3\xa9", "caf\xc3\xa9", 4},
        Row{"three bytes", "\xe2\x82\xac", "\xe2\x82\xac", 1},
        Row{"four bytes", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", 1},
        Row{"a lone continuation byte", "a\x80z", "a?z", 3},
        Row{"a Latin-1 byte, not UTF-8", "caf\xe9", "caf?", 4},
        Row{"a cut sequence", "cut\xe2\x82", "cut??", 5},
        Row{"a cut sequence before ASCII", "\xe2\x82z", "??z", 3},
        Row{"an overlong form", "\xc0\xaf", "??", 2}, Row{"an overlong NUL", "\xc0\x80", "??", 2},
        Row{"a surrogate", "\xed\xa0\x80", "???", 3},
        Row{"beyond U+10FFFF", "\xf4\x90\x80\x80", "????", 4}, Row{"0xff", "\xff\xfe", "??", 2},
        Row{"right-to-left override", "evil\xe2\x80\xaetxt.exe", "evil?txt.exe", 12},
        Row{"the embeddings and overrides U+202A to U+202E",
            "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "????", 4},
        Row{"the isolates U+2066 to U+2069", "\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9",
            "????", 4},
        Row{"the marks LRM, RLM and ALM", "\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "???", 3},
        Row{"the neighbours stay: ZWJ, U+2029 and U+206A", "\xe2\x80\x8d\xe2\x80\xa9\xe2\x81\xaa",
            "\xe2\x80\x8d\xe2\x80\xa9\xe2\x81\xaa", 3}),
    [](const ::testing::TestParamInfo<Row>& info) {
        // gtest takes only letters, digits and underscores here and refuses duplicates, so labels
        // must differ in more than punctuation: "a NUL" becomes "a_NUL".
        std::string name;
        // The cast matters because isalnum is undefined for a negative char.
        for (const char* c = info.param.name; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

} // namespace
