// Shared set-up of the list tests: a private prefix with AppPath installed, the fixture
// folder, and small helpers to place and read list files.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/base/AtomicFile.h"
#include "proxylist/ListFiles.h"
#include "tests/support/Installed.h"
#include "tests/support/TempPrefix.h"

namespace cl::proxylist {

class ListsFixture : public cl::test::PrefixTest {
  protected:
    // The cases start from absent settings, as they are before the first start.
    void SetUp() override { ASSERT_TRUE(cl::test::installWithoutFirstValues()); }

    static std::string fixturePath(const std::string& name) {
        return std::string(CL_PROXYLIST_DATA) + "/" + name;
    }
    // Copies a fixture into the application folder under the list file's name.
    static void installFixture(const std::string& fixture, const char* listFile) {
        const auto text = cl::platform::readFile(fixturePath(fixture));
        ASSERT_TRUE(text) << fixture;
        ASSERT_TRUE(writeListFile(listFilePath(listFile), *text));
    }
    static void putFile(const char* listFile, const std::string& text) {
        ASSERT_TRUE(writeListFile(listFilePath(listFile), text));
    }
    static std::string fileText(const char* listFile) {
        return cl::platform::readFile(listFilePath(listFile)).value_or("<missing>");
    }
};

}  // namespace cl::proxylist
