// The exports as a caller sees them: loaded from the built shared object and
// bound by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ridgekit.h"
#include "testing/working_dir.h"

namespace {

using ridgekit::testing::InstallInput;
using ridgekit::testing::WorkingDirTest;

constexpr const char* kExports[] = {
    "FP_OpenCapture", "FP_CloseCapture", "FP_CatchFinger", "FP_CatchBlank", "FP_GetPrimaryCode",
    "FP_OpenEnroll",  "FP_CloseEnroll",  "FP_Enroll",      "FP_CodeMatch",
    "FP_SetWarningHandler",
};

class Library {
 public:
  Library() : handle_(dlopen(RIDGEKIT_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle_) dlclose(handle_);
  }
  void* handle() const { return handle_; }
  template <class F>
  F* Get(const char* name) const {
    return reinterpret_cast<F*>(dlsym(handle_, name));
  }

 private:
  void* handle_;
};

const Library& Lib() {
  static Library library;
  return library;
}

TEST(Exports, EveryExportResolvesByItsPlainName) {
  ASSERT_NE(Lib().handle(), nullptr) << dlerror();
  for (const char* name : kExports) {
    EXPECT_NE(dlsym(Lib().handle(), name), nullptr) << name;
  }
}

TEST(Exports, InternalOperationsAreNotVisible) {
  ASSERT_NE(Lib().handle(), nullptr);
  // ridgekit::AcquireFrame() and ridgekit::SensorFrame, as the compiler names them.
  EXPECT_EQ(dlsym(Lib().handle(), "_ZN8ridgekit12AcquireFrameEv"), nullptr);
  EXPECT_EQ(dlsym(Lib().handle(), "_ZN8ridgekit11SensorFrameE"), nullptr);
  EXPECT_EQ(dlsym(Lib().handle(), "AcquireFrame"), nullptr);
}

class ExportsInDir : public WorkingDirTest {
 protected:
  decltype(&FP_OpenCapture) open_ = Lib().Get<int32_t()>("FP_OpenCapture");
  decltype(&FP_CloseCapture) close_ = Lib().Get<int32_t(int32_t)>("FP_CloseCapture");
  decltype(&FP_CatchFinger) catch_ = Lib().Get<int32_t(int32_t)>("FP_CatchFinger");
};

TEST_F(ExportsInDir, CaptureHandlesOpenAndCloseOnce) {
  const int32_t handle = open_();
  ASSERT_NE(handle, 0);
  EXPECT_EQ(close_(handle), 0);
  EXPECT_EQ(close_(handle), -1);
  EXPECT_EQ(close_(0), -1);
}

TEST_F(ExportsInDir, CatchFingerRefusesHandlesThatAreNotOpen) {
  const int32_t handle = open_();
  ASSERT_EQ(close_(handle), 0);
  EXPECT_EQ(catch_(handle), FP_ERR_CAPTURE_HANDLE);
  EXPECT_EQ(catch_(0), FP_ERR_CAPTURE_HANDLE);
  EXPECT_EQ(catch_(0x12345), FP_ERR_CAPTURE_HANDLE);
}

TEST_F(ExportsInDir, QualityWordArrivesSignExtended) {
  InstallInput("101_1.bmp");
  const int32_t handle = open_();
  const int32_t word = catch_(handle);
  EXPECT_LT(word, 0);
  EXPECT_GE(word, -32768);
  EXPECT_NE(word, -1);
  EXPECT_EQ(static_cast<uint32_t>(word) & 0xFFFF8000u, 0xFFFF8000u);
  close_(handle);
}

TEST_F(ExportsInDir, CapturesAStillFingerOnTheFourthCall) {
  InstallInput("101_1.bmp");
  const int32_t handle = open_();
  for (int call = 1; call <= 3; ++call) EXPECT_LT(catch_(handle), -1) << "call " << call;
  EXPECT_EQ(catch_(handle), 0);
  close_(handle);
}

}  // namespace
