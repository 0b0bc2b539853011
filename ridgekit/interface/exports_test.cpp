// The exports as a caller sees them: loaded from the built shared object and
// bound by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "enroll/sample_codes_for_test.h"
#include "extract/feature_code.h"
#include "ridgekit.h"
#include "testing/working_dir.h"

namespace {

using ridgekit::testing::InstallInput;
using ridgekit::testing::WorkingDirTest;

// Loads the built shared object once, looks functions up by their plain names and calls them
// through typed pointers, as an outside program would. Library owns the dlopen handle, Lib shares
// it among the tests, and the fixtures bind the capture and extraction exports for tests that work
// on an input image. The tests cover symbol visibility, sign extension of 16-bit results, a whole
// capture, a whole enrollment, and the refusal of handles that designate nothing. A capture has to
// run before the primary code is requested, since that call takes no handle and works on the frame
// acquired last.
constexpr const char* kExports[] = {
    "FP_OpenCapture", "FP_CloseCapture", "FP_CatchFinger", "FP_CatchBlank", "FP_GetPrimaryCode",
    "FP_OpenEnroll",  "FP_CloseEnroll",  "FP_Enroll",      "FP_CodeMatch",
    "FP_SetWarningHandler",
};

class Library {
 public:
  // RTLD_NOW resolves undefined functions at load time, so a missing one fails here and leaves a
  // null handle. RTLD_LOCAL keeps the library's symbols out of the global lookup, so they are
  // reached through this handle.
  Library() : handle_(dlopen(RIDGEKIT_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle_) dlclose(handle_);
  }
  void* handle() const { return handle_; }
  // F is a plain function type such as int32_t(int32_t). The cast cannot verify it, so it must
  // match the real signature; an unknown name gives a null pointer.
  template <class F>
  F* Get(const char* name) const {
    return reinterpret_cast<F*>(dlsym(handle_, name));
  }

 private:
  void* handle_;
};

// Loaded on first use and unloaded at process exit, so the tests of one process share the
// library's state.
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
  // Essential before checking for absence: on Linux a null handle equals RTLD_DEFAULT, and dlsym
  // would then search the global scope instead of the library.
  ASSERT_NE(Lib().handle(), nullptr);
  // ridgekit::AcquireFrame() and ridgekit::SensorFrame, as the compiler names them.
  EXPECT_EQ(dlsym(Lib().handle(), "_ZN8ridgekit12AcquireFrameEv"), nullptr);
  EXPECT_EQ(dlsym(Lib().handle(), "_ZN8ridgekit11SensorFrameE"), nullptr);
  EXPECT_EQ(dlsym(Lib().handle(), "AcquireFrame"), nullptr);
}

class ExportsInDir : public WorkingDirTest {
 protected:
  // The member types come from the header's declarations, so a signature written differently in
  // Get does not compile.
  decltype(&FP_OpenCapture) open_ = Lib().Get<int32_t()>("FP_OpenCapture");
  decltype(&FP_CloseCapture) close_ = Lib().Get<int32_t(int32_t)>("FP_CloseCapture");
  decltype(&FP_CatchFinger) catch_ = Lib().Get<int32_t(int32_t)>("FP_CatchFinger");
};

TEST_F(ExportsInDir, CaptureHandlesOpenAndCloseOnce) {
  const int32_t handle = open_();
  ASSERT_NE(handle, 0);
  EXPECT_EQ(close_(handle), 0);
  // The first close ends the handle's validity, so closing again is answered like a handle that
  // never existed.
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
  // A sign-extended word has its upper 17 bits set: -2 is 0xFFFFFFFE, which masks to 0xFFFF8000.
  // Zero-extended it would be 0x0000FFFE, which is positive and masks to 0x00008000.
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

class PrimaryCodeExport : public ExportsInDir {
 protected:
  decltype(&FP_GetPrimaryCode) primary_ = Lib().Get<int32_t(uint8_t*)>("FP_GetPrimaryCode");
};

TEST_F(PrimaryCodeExport, ACapturedFingerGivesAScrambledCodeAndThePicture) {
  InstallInput("101_1.bmp");
  std::filesystem::copy_file(ridgekit::testing::TestDataPath("200.bmp"), "200.bmp");
  const int32_t handle = open_();
  int32_t caught = -1;
  // Stops at the first 0, the sign of a capture, and gives up after four calls.
  for (int call = 0; call < 4 && caught != 0; ++call) caught = catch_(handle);
  ASSERT_EQ(caught, 0);
  // The handle can be closed before extraction, because the captured frame outlives it.
  close_(handle);

  std::vector<uint8_t> code(FP_CODE_SIZE, 0xAB);
  ASSERT_EQ(primary_(code.data()), 0);
  // Starts from zeros while the first buffer started from 0xAB, so equal results show that the old
  // contents play no part.
  std::vector<uint8_t> again(FP_CODE_SIZE);
  ASSERT_EQ(primary_(again.data()), 0);
  EXPECT_EQ(again, code);
  // Decodes in place. Before this step the bytes are scrambled and the count in byte 0 cannot be
  // read.
  ASSERT_EQ(ridgekit::DecodeFeatureCode(code.data(), ridgekit::PrimaryCodeKey, 224, 224), 0);
  EXPECT_GE(code[0], 4);
  EXPECT_LE(code[0], 30);
  // 1078 bytes precede the pixels, and the picture is 200 x 200 = 40,000 bytes.
  EXPECT_EQ(ridgekit::testing::ReadBytes("center.bmp").size(), 1078u + 40000u);
}

TEST_F(PrimaryCodeExport, AFailureArrivesSignExtendedWithTheBufferCleared) {
  // A reader with nothing but black on it.
  ridgekit::testing::WriteInputFile(std::vector<uint8_t>(400 * 400, 0));
  const int32_t handle = open_();
  // The return values are ignored, as the test needs only the frame these calls acquire.
  for (int call = 0; call < 4; ++call) catch_(handle);
  close_(handle);
  std::vector<uint8_t> code(FP_CODE_SIZE, 0xAB);
  const int32_t result = primary_(code.data());
  EXPECT_LT(result, 0);
  EXPECT_GE(result, -32768);
  // The buffer was filled with 0xAB, so zeros here were written by the failing call.
  EXPECT_EQ(code, std::vector<uint8_t>(FP_CODE_SIZE, 0));
  EXPECT_EQ(primary_(nullptr), FP_ERR_PRIMARY_CODE);
}

TEST(Exports, AnEnrollmentSessionConsolidatesAndItsCodeMatchesThroughTheSharedObject) {
  ASSERT_NE(Lib().handle(), nullptr);
  const auto open = Lib().Get<int32_t(int32_t)>("FP_OpenEnroll");
  const auto enroll = Lib().Get<int32_t(int32_t, const uint8_t*, uint8_t*)>("FP_Enroll");
  const auto close = Lib().Get<int32_t(int32_t)>("FP_CloseEnroll");
  const auto code = ridgekit::testing::PrimaryCodeOf(ridgekit::testing::SpreadMinutiae(15));
  uint8_t enrolled[FP_CODE_SIZE];
  const int32_t handle = open(0);
  ASSERT_NE(handle, 0);
  const auto zero = decltype(code){};
  // A refused code does not count as a sample, so three good ones are still needed below.
  EXPECT_EQ(enroll(handle, zero.data(), enrolled), FP_ERR_PRIMARY_CODE);
  EXPECT_EQ(enroll(handle, code.data(), enrolled), FP_NEED_MORE_SAMPLES);
  EXPECT_EQ(enroll(handle, code.data(), enrolled), FP_NEED_MORE_SAMPLES);
  EXPECT_EQ(enroll(handle, code.data(), enrolled), FP_GRADE_A);
  EXPECT_EQ(close(handle), FP_OK);
  EXPECT_EQ(close(handle), FP_ERR_ENROLL_RECORD);
  EXPECT_EQ(enroll(handle, code.data(), enrolled), FP_ERR_ENROLL_RECORD);

  const auto match = Lib().Get<int32_t(const uint8_t*, const uint8_t*, int32_t, int32_t*)>("FP_CodeMatch");
  int32_t score = -1;
  EXPECT_EQ(match(code.data(), enrolled, 1, &score), FP_OK);
  // The bound works out to 25,999, so the score must be at least 26,000.
  EXPECT_GT(score, (2500 + 100) * 10 - 1);
}

// Every export that takes a handle, given a value that designates nothing it
// may use: 0, a closed handle, a value never issued, a handle of the other
// kind. Each answers with its documented code, and the live handles it was
// given by mistake still work afterwards.
TEST_F(ExportsInDir, HandlesThatDesignateNothingAreRefusedAndTouchNothing) {
  const auto openEnroll = Lib().Get<int32_t(int32_t)>("FP_OpenEnroll");
  const auto enroll = Lib().Get<int32_t(int32_t, const uint8_t*, uint8_t*)>("FP_Enroll");
  const auto closeEnroll = Lib().Get<int32_t(int32_t)>("FP_CloseEnroll");
  const auto code = ridgekit::testing::PrimaryCodeOf(ridgekit::testing::SpreadMinutiae(15));

  const int32_t liveCapture = open_();
  const int32_t liveEnroll = openEnroll(0);
  const int32_t closedCapture = open_();
  const int32_t closedEnroll = openEnroll(0);
  ASSERT_TRUE(liveCapture && liveEnroll && closedCapture && closedEnroll);
  ASSERT_EQ(close_(closedCapture), 0);
  ASSERT_EQ(closeEnroll(closedEnroll), 0);

  // Two values per case, because a handle of the other kind means an enrollment handle for the
  // capture exports and a capture handle for the enrollment exports.
  struct Case {
    const char* what;
    int32_t forCapture;  // given to the capture exports
    int32_t forEnroll;   // given to the enrollment exports
  };
  const Case cases[] = {
      {"zero", 0, 0},
      {"closed", closedCapture, closedEnroll},
      {"never issued", 0x0BADF00D, 0x0BADF00D},
      {"negative", -1, -1},
      {"the other kind", liveEnroll, liveCapture},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(catch_(c.forCapture), FP_ERR_CAPTURE_HANDLE) << c.what;
    // Closing and catching answer the same bad handle with different codes.
    EXPECT_EQ(close_(c.forCapture), FP_BAD_CAPTURE_HANDLE) << c.what;
    uint8_t out[FP_CODE_SIZE];
    std::memset(out, 0x77, sizeof out);
    EXPECT_EQ(enroll(c.forEnroll, code.data(), out), FP_ERR_ENROLL_RECORD) << c.what;
    // A count equal to the buffer size means that no marker byte was overwritten.
    EXPECT_EQ(std::count(out, out + FP_CODE_SIZE, 0x77), FP_CODE_SIZE) << c.what;
    EXPECT_EQ(closeEnroll(c.forEnroll), FP_ERR_ENROLL_RECORD) << c.what;
  }

  // The handles given to the wrong exports are still open and still work.
  InstallInput("101_1.bmp");
  EXPECT_LT(catch_(liveCapture), -1);
  uint8_t out[FP_CODE_SIZE];
  EXPECT_EQ(enroll(liveEnroll, code.data(), out), FP_NEED_MORE_SAMPLES);
  EXPECT_EQ(close_(liveCapture), 0);
  EXPECT_EQ(closeEnroll(liveEnroll), 0);
}

}  // namespace
