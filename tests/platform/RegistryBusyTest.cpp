// A store locked by another process: a writer of this process waits for it, but never with
// the store's mutex held, so reads (also from threads with an empty cache) go on meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/registry/Registry.h"
#include "tests/support/Process.h"
#include "tests/support/TempPrefix.h"

namespace {

using namespace std::chrono_literals;
using cl::platform::Hive;
using cl::platform::Registry;

class RegistryBusyTest : public cl::test::PrefixTest {};

TEST_F(RegistryBusyTest, ReadsGoOnWhileAWriterWaitsForAnotherProcess) {
    ASSERT_TRUE(Registry::setValue(Hive::LocalMachine, "Software\\Busy", "Kept",
                                   cl::platform::kRegSz, std::string("yes\0", 4)));
    const std::string ready = world_.dir() + "/locked";
    cl::test::Process locker({cl::test::programPath("registry_locker"), ready});
    for (int i = 0; i < 500 && !std::filesystem::exists(ready); ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(std::filesystem::exists(ready));

    auto write = std::async(std::launch::async, [] {
        return Registry::setValue(Hive::LocalMachine, "Software\\Busy", "New", cl::platform::kRegSz,
                                  std::string("1\0", 2));
    });
    std::this_thread::sleep_for(300ms);  // the writer is waiting for the lock by now
    // A new thread has no cached values: its read goes to the store while the writer waits.
    auto read = std::async(std::launch::async, [] {
        return Registry::queryValue(Hive::LocalMachine, "Software\\Busy", "Kept");
    });
    ASSERT_EQ(read.wait_for(10s), std::future_status::ready);
    const auto kept = read.get();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->data, std::string("yes\0", 4));
    EXPECT_EQ(write.wait_for(0s), std::future_status::timeout);  // still waiting

    locker.stop();
    EXPECT_TRUE(write.get());
    EXPECT_TRUE(Registry::queryValue(Hive::LocalMachine, "Software\\Busy", "New"));
}

}  // namespace
