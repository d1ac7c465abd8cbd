#include "support/test_system.h"

namespace wrecktest {

TestSystem::TestSystem(host::HeadlessHost::Options options)
    : host_(std::make_unique<host::HeadlessHost>(options)),
      system_(std::make_unique<win16::System>(*host_)),
      current_(std::make_unique<win16::CurrentSystem>(*system_)) {}

TestSystem::~TestSystem() {
    current_.reset();
    system_.reset();
    host_.reset();
}

}  // namespace wrecktest
