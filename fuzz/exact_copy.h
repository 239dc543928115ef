#pragma once
// The fuzzer's bytes in a heap block of exactly their size (AddressSanitizer catches a read
// past its end), or, for parsers of NUL-terminated text, with one NUL after them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

inline std::unique_ptr<char[]> fuzz_copy(const uint8_t* data, size_t size, bool terminated) {
    std::unique_ptr<char[]> copy(new char[size + (terminated ? 1 : 0)]);
    if (size) std::memcpy(copy.get(), data, size);
    if (terminated) copy[size] = '\0';
    return copy;
}
