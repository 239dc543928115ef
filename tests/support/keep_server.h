#pragma once

#include <X11/Xlib.h>

#include <gtest/gtest.h>

// Holds one connection to $DISPLAY for the whole test program, so that the shared server is
// never left without clients (and reset) between the short connections of child processes.
// Include in one source file of a test program that connects from child processes.
class KeepServer : public ::testing::Environment {
  public:
    void SetUp() override { display_ = XOpenDisplay(nullptr); }
    void TearDown() override {
        if (display_) XCloseDisplay(display_);
    }

  private:
    Display* display_ = nullptr;
};
static ::testing::Environment* const g_keep_server =
    ::testing::AddGlobalTestEnvironment(new KeepServer);
