#include "core/ScopeExit.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// The device pointer of a command is cleared this way; an exception out of
// the command must clear it too.
TEST(ScopeExitTest, RunsOnReturnAndOnException) {
    int* current = nullptr;
    int device = 0;
    const auto command = [&](bool aThrow) {
        current = &device;
        const TScopeExit clear([&] { current = nullptr; });
        if (aThrow)
            throw std::runtime_error("libusb");
    };
    command(false);
    EXPECT_EQ(current, nullptr);
    EXPECT_THROW(command(true), std::runtime_error);
    EXPECT_EQ(current, nullptr);
}

} // namespace
