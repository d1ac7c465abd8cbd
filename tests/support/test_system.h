// A fresh platform on a headless machine for each test: no state leaks from
// one test to the next.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "headless/headless_host.h"
#include "kernel/system.h"

namespace wrecktest {

class TestSystem {
  public:
    explicit TestSystem(host::HeadlessHost::Options options = {});
    ~TestSystem();

    host::HeadlessHost& host() { return *host_; }
    win16::System& system() { return *system_; }

  private:
    std::unique_ptr<host::HeadlessHost> host_;
    std::unique_ptr<win16::System> system_;
    std::unique_ptr<win16::CurrentSystem> current_;
};

// A test fixture with a TestSystem of the default 640x480 screen.
class PlatformTest : public ::testing::Test {
  protected:
    TestSystem platform;
    win16::System& system() { return platform.system(); }
    host::HeadlessHost& host() { return platform.host(); }
};

}  // namespace wrecktest
