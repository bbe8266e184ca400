// A test with a scratch folder of its own, gone when the test ends, and
// runs of the built tarnel in it.
#pragma once

#include "run_tarnel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class ScratchTest : public testing::Test {
  protected:
    std::string dir = make_temp_dir();
    // Also undoes the permissions a test took away, so that nothing stays.
    void TearDown() override;
    std::string path(const std::string& name) const { return dir + "/" + name; }
    RunResult run(const std::vector<std::string>& args) const { return run_tarnel(args, dir); }
};
