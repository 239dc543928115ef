// The render mode taken from QUILLKIT_RENDER_MODE on first use, each value in a fresh child.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/in_child.h"
#include "toolkit/xf_state.h"

namespace {

TEST(RenderMode, FromEnvironmentOnce) {
    struct Row {
        const char* value; // null: unset
        int mode;
    };
    const Row rows[] = {{nullptr, 2}, {"immediate", 0}, {"dirty", 1}, {"retained", 2},
                        {"Dirty", 2}, {"prerender", 2}, {"", 2},      {"immediate ", 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value ? std::string("'") + row.value + "'" : "unset");
        const ChildRun run = run_in_child([&row] {
            set_env("QUILLKIT_RENDER_MODE", row.value);
            const int first = xf::render_mode_state();
            // Neither the variable nor a write through the reference is undone later.
            setenv("QUILLKIT_RENDER_MODE", "dirty", 1);
            const int again = xf::render_mode_state();
            xf::render_mode_state() = xf::kRenderImmediate;
            std::printf("%d %d %d", first, again, xf::render_mode_state());
        });
        EXPECT_EQ(run.out, std::to_string(row.mode) + " " + std::to_string(row.mode) + " 0");
    }
}

TEST(RetainedScene, StartsEmpty) {
    const xf::RetainedScene& s = xf::retained_scene();
    EXPECT_EQ(s.pixmap, 0u);
    EXPECT_EQ(s.width, 0);
    EXPECT_EQ(s.height, 0);
    EXPECT_FALSE(s.valid);
    EXPECT_FALSE(s.exposed);
    EXPECT_EQ(s.window, 0u);
    EXPECT_FALSE(xf::prerender_state());
    EXPECT_EQ(xf::no_cache(), -1);
}

} // namespace
