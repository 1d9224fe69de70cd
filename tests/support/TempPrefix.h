// A private world for one test: a temporary folder holding the prefix and HOME, set in the
// environment (so child processes share it) and dropped with the test.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace cl::test {

class TempPrefix {
  public:
    TempPrefix();
    ~TempPrefix();
    TempPrefix(const TempPrefix&) = delete;
    TempPrefix& operator=(const TempPrefix&) = delete;

    const std::string& dir() const { return dir_; }        // the temporary folder
    const std::string& prefix() const { return prefix_; }  // CLOAKLINE_PREFIX
    const std::string& home() const { return home_; }      // HOME

  private:
    std::string dir_, prefix_, home_;
};

// A fixture giving every test its own TempPrefix.
class PrefixTest : public ::testing::Test {
  protected:
    TempPrefix world_;
};

// Path of a program built by this tree (bin/NAME).
std::string programPath(const std::string& name);

}  // namespace cl::test
