// Whole reads and writes on descriptors: short counts (a pipe holds less than is written),
// the end of the file, and the position a whole-file read leaves alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/base/FdIo.h"
#include "platform/base/UniqueFd.h"
#include "tests/support/TempPrefix.h"

namespace {

using cl::platform::UniqueFd;

struct Pipe {
    UniqueFd read, write;
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read.reset(fds[0]);
        write.reset(fds[1]);
    }
};

class FdIoTest : public cl::test::PrefixTest {};

TEST_F(FdIoTest, APipeCarriesMoreThanItHoldsWhole) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1} << 20}) {
        Pipe pipe;
        std::string sent(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            sent[i] = static_cast<char>(i * 7);
        std::thread writer([&] {
            EXPECT_TRUE(cl::platform::writeAll(pipe.write.get(), sent));
            pipe.write.reset();
        });
        const auto got = cl::platform::readToEnd(pipe.read.get());
        writer.join();
        ASSERT_TRUE(got) << size;
        EXPECT_EQ(*got, sent) << size;
    }
}

TEST_F(FdIoTest, ReadFullStopsShortAtTheEnd) {
    Pipe pipe;
    ASSERT_TRUE(cl::platform::writeAll(pipe.write.get(), "abc", 3));
    pipe.write.reset();
    char buf[8] = {};
    EXPECT_EQ(cl::platform::readFull(pipe.read.get(), buf, sizeof buf), 3u);
    EXPECT_EQ(std::string(buf, 3), "abc");
}

TEST_F(FdIoTest, WholeFileAndCopyFromThePosition) {
    const std::string path = world_.dir() + "/file";
    const std::string copyPath = world_.dir() + "/copy";
    UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    UniqueFd copy(::open(copyPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(file && copy);
    const std::string text(200000, 'x');
    ASSERT_TRUE(cl::platform::writeAll(file.get(), text + "end"));
    // The position is at the end: a whole-file read still sees everything and leaves it.
    EXPECT_EQ(cl::platform::readWholeFile(file.get()), text + "end");
    EXPECT_EQ(::lseek(file.get(), 0, SEEK_CUR), static_cast<off_t>(text.size() + 3));
    ASSERT_EQ(::lseek(file.get(), static_cast<off_t>(text.size()), SEEK_SET),
              static_cast<off_t>(text.size()));
    EXPECT_TRUE(cl::platform::copyToEnd(file.get(), copy.get()));
    EXPECT_EQ(cl::platform::readWholeFile(copy.get()), "end");
    // A descriptor that cannot be read is an error, not an empty file.
    EXPECT_FALSE(cl::platform::readToEnd(-1));
    EXPECT_FALSE(cl::platform::readWholeFile(-1));
    EXPECT_FALSE(cl::platform::copyToEnd(-1, copy.get()));
}

}  // namespace
