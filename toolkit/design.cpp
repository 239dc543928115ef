#include "toolkit/design.h"

#include <cstdlib>
#include <cstring>

namespace xf {

Design& design_ref() {
    static Design design;
    return design;
}

bool rounded_off() {
    const char* v = std::getenv("QUILLKIT_ROUNDED");
    return v && (std::strcmp(v, "0") == 0 || std::strcmp(v, "off") == 0);
}

bool design_active() {
    return design_ref().enabled && !rounded_off();
}

} // namespace xf
