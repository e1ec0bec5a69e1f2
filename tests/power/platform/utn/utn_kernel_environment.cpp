// The simdjson kernel the store's tests run under. ctest runs these tests
// once per kernel, with SIMDJSON_FORCE_IMPLEMENTATION naming it: a kernel
// this processor lacks skips every test (it is reported so), and a kernel
// that did not take effect fails them.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class KERNEL_ENVIRONMENT : public testing::Environment {
 public:
  void SetUp() override {
    const char* forced = std::getenv("SIMDJSON_FORCE_IMPLEMENTATION");
    if (forced == nullptr || *forced == '\0') return;
    const simdjson::implementation* wanted = simdjson::get_available_implementations()[forced];
    if (wanted == nullptr) FAIL() << "simdjson has no kernel \"" << forced << "\"";
    if (!wanted->supported_by_runtime_system()) {
      // ctest reads this line as the run's skip.
      std::printf("simdjson kernel unavailable: %s\n", forced);
      GTEST_SKIP() << "this processor lacks the " << forced << " kernel";
    }
    ASSERT_EQ(std::string(simdjson::get_active_implementation()->name()), forced);
  }
};

const testing::Environment* const g_kernel = testing::AddGlobalTestEnvironment(new KERNEL_ENVIRONMENT);

}  // namespace
