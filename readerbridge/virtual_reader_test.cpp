// The bridge ("ridgekit reader") on libfprint's virtual_image reader: real
// sample images go through the reader's socket, and what the bridge writes is
// checked byte for byte against the conditioning and then captured by the
// library. Each test runs its own bridge on its own socket in a scratch
// folder, and stops it.
#include <gtest/gtest.h>

#include <cstdio>

#include "conditioning.h"
#include "testing/virtual_reader.h"

namespace ridgekit::reader {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// The loops hold each frame 3 seconds: long enough for a test on a busy
// machine to see it before the empty reader replaces it.
class VirtualReaderTest : public ::testing::Test {
 protected:
  // The bridge is told to write to this path with --out, and the name is also the one
  // CatchFingerIn and CatchBlankIn look for in a folder, so the library can be pointed straight at
  // folder_.
  std::filesystem::path Out() const { return folder_.path() / "input.bmp"; }
  std::string OutArg() const { return Out().string(); }
  std::unique_ptr<ChildProcess> Start(std::vector<std::string> arguments) {
    // The output option goes in front of the test's own arguments: {"--hold", "3000"} becomes
    // --out, the path of input.bmp, --hold, 3000.
    arguments.insert(arguments.begin(), {"--out", OutArg()});
    auto bridge = StartBridge(reader_.socket(), arguments, folder_.path());
    // EXPECT rather than ASSERT, because an ASSERT returns without a value and this method must
    // return the bridge.
    EXPECT_TRUE(bridge->started());
    return bridge;
  }
  // Waits until the reader file holds `bytes`.
  bool Holds(const std::vector<std::uint8_t>& bytes, std::chrono::milliseconds limit = 15s) {
    // WaitForFile gives back the last content it read even when time runs out, so the comparison
    // is made once more on what it returns; a timeout then yields false.
    return WaitForFile(Out(), [&](const auto& now) { return now == bytes; }, limit) == bytes;
  }

  // The order of these two members matters. reader_ takes its socket path from folder_, so folder_
  // must be built first, and on the way out reader_ goes before the folder that holds its socket
  // is removed.
  ScratchFolder folder_;
  VirtualReader reader_{folder_.path() / "reader.socket"};
};

// One cut for CutOut, in pixels of the sample picture. left and top may be negative: the swipe
// entry has top -40 and height 480, so it covers rows -40 to 439.
struct Sample {
  const char* name;        // in testdata/
  const char* reader;      // the reader whose image size it takes
  int left, top, width, height;
};

// Real prints, cut to the sizes of real readers (a cut beyond the image
// repeats its edge, as a long swipe does).
const Sample kSamples[] = {
    {"101_1.bmp", "full frame", 0, 0, 400, 400},
    {"102_1.bmp", "aes3500", 72, 72, 256, 256},
    {"103_1.bmp", "uru4000", 8, 55, 384, 290},
    {"104_1.bmp", "elan", 92, 82, 216, 235},
    {"105_1.bmp", "swipe", 56, -40, 288, 480},
};

// Checks two things for each size: the file equals ConditionedFrame of the very picture that was
// sent, and the library captures that file and extracts from it with result 0.
TEST_F(VirtualReaderTest, OnceWritesTheConditionedFrameAndTheLibraryCapturesIt) {
  for (const Sample& sample : kSamples) {
    SCOPED_TRACE(std::string(sample.name) + " as " + sample.reader);
    // All samples share one output path. Without this, the previous sample's frame would still lie
    // there when the next bridge starts.
    std::filesystem::remove(Out());
    const GreyPicture image =
        CutOut(SamplePicture(sample.name), sample.left, sample.top, sample.width, sample.height);
    auto bridge = Start({"--once", "--timeout", "20"});
    // The image is sent only after the bridge says it is waiting. A failed ASSERT leaves the test
    // here, and the destructor of bridge then stops the child.
    ASSERT_TRUE(bridge->WaitForOutput("waiting for a finger")) << bridge->Output();
    ASSERT_TRUE(reader_.SendImage(image));
    // WaitForExit gives an optional, so a bridge still running after 20 s compares unequal to 0
    // and fails here just as a bad exit status does.
    ASSERT_EQ(bridge->WaitForExit(20s), 0) << bridge->Output();
    EXPECT_NE(bridge->Output().find("frame written"), std::string::npos) << bridge->Output();
    ASSERT_EQ(ReadFile(Out()), ConditionedFrame(image, {}));
    // CatchFingerIn fills this in only after a capture. The start value differs from the expected
    // 0, so an extraction that never ran cannot pass as a good one.
    int extraction = -9999;
    EXPECT_EQ(CatchFingerIn(folder_.path(), 8, &extraction), 0);
    EXPECT_EQ(extraction, 0);
  }
}

TEST_F(VirtualReaderTest, LoopWritesEachFingerAndTheEmptyReaderAfterIt) {
  auto bridge = Start({"--hold", "3000"});
  // Before any finger: the empty reader, whatever lay there.
  ASSERT_TRUE(Holds(EmptyReaderFrame())) << bridge->Output();
  // The same call tells the two kinds of frame apart: 0 for the empty reader here, -1 further down
  // for a frame with a finger on it.
  EXPECT_EQ(CatchBlankIn(folder_.path()), 0);
  // The library looks at a copy of each frame, however soon the bridge
  // replaces it.
  ScratchFolder copy;
  // Counts the fingers so far, because WaitForOutput searches the whole output. For the second
  // finger it must find "waiting for a finger" twice; asking for one would be satisfied at once by
  // the first finger's line.
  int finger = 0;
  for (const char* name : {"106_1.bmp", "107_1.bmp"}) {
    SCOPED_TRACE(name);
    const GreyPicture image = CutOut(SamplePicture(name), 72, 72, 256, 256);
    ASSERT_TRUE(bridge->WaitForOutput("waiting for a finger", 15s, ++finger)) << bridge->Output();
    ASSERT_TRUE(reader_.SendImage(image));
    const std::vector<std::uint8_t> frame = ConditionedFrame(image, {});
    ASSERT_TRUE(Holds(frame, 15s)) << bridge->Output();
    // Writes the expected bytes, which Holds has just found equal to the file, instead of reading
    // the file again: by now the bridge may have put the empty reader there.
    WriteBytes(copy.path() / "input.bmp", frame);
    EXPECT_EQ(CatchBlankIn(copy.path()), -1);
    EXPECT_EQ(CatchFingerIn(copy.path(), 8), 0);
    // The limit must stay above the 3 s hold, since the finger's frame remains in the file for
    // that long before it is replaced.
    ASSERT_TRUE(Holds(EmptyReaderFrame(), 10s)) << bridge->Output();
    EXPECT_TRUE(bridge->WaitForOutput("finger lifted: empty reader written", 10s, finger)) << bridge->Output();
    EXPECT_EQ(CatchBlankIn(folder_.path()), 0);
  }
  EXPECT_EQ(bridge->Stop(), 0) << bridge->Output();
}

TEST_F(VirtualReaderTest, ARetryAsksForTheFingerAgainThenTheImageIsWritten) {
  auto bridge = Start({"--once", "--timeout", "20"});
  ASSERT_TRUE(bridge->WaitForOutput("waiting for a finger")) << bridge->Output();
  // A retry does not end the capture: the same --once process reports it, keeps waiting and later
  // takes the image. No file may exist in between, and none can be left from before, as the
  // fixture's folder is new.
  ASSERT_TRUE(reader_.Send(VirtualCommand::kRetry, 1));
  ASSERT_TRUE(bridge->WaitForOutput("could not take the print")) << bridge->Output();
  EXPECT_FALSE(std::filesystem::exists(Out()));
  const GreyPicture image = CutOut(SamplePicture("108_1.bmp"), 72, 72, 256, 256);
  ASSERT_TRUE(reader_.SendImage(image));
  ASSERT_EQ(bridge->WaitForExit(20s), 0) << bridge->Output();
  EXPECT_EQ(ReadFile(Out()), ConditionedFrame(image, {}));
}

TEST_F(VirtualReaderTest, AReaderErrorEndsOnceAndIsSurvivedByTheLoop) {
  {
    // This block ends the first bridge before the second starts, so the two never share the socket
    // path.
    auto once = Start({"--once", "--timeout", "20"});
    ASSERT_TRUE(once->WaitForOutput("waiting for a finger")) << once->Output();
    ASSERT_TRUE(reader_.Send(VirtualCommand::kError, 5));  // a protocol error
    // With --once a device error is final: status 2, the reason on standard error and no output
    // file.
    EXPECT_EQ(once->WaitForExit(15s), 2) << once->Output();
    EXPECT_NE(once->Errors().find("reader 0 (virtual_image) failed during a capture"), std::string::npos)
        << once->Errors();
    EXPECT_FALSE(std::filesystem::exists(Out()));
  }
  // Clears the first bridge's socket path so that the loop's reader starts without an old one
  // there. It is no error if the file has already gone.
  std::filesystem::remove(reader_.socket());
  auto loop = Start({"--hold", "3000"});
  ASSERT_TRUE(loop->WaitForOutput("waiting for a finger")) << loop->Output();
  ASSERT_TRUE(reader_.Send(VirtualCommand::kError, 5));
  ASSERT_TRUE(loop->WaitForOutput("opening it again")) << loop->Output();
  const GreyPicture image = CutOut(SamplePicture("109_1.bmp"), 72, 72, 256, 256);
  // The image has to wait for this line: it must go to the reader as opened again, not to the one
  // that failed.
  ASSERT_TRUE(loop->WaitForOutput("is back")) << loop->Output();
  ASSERT_TRUE(reader_.SendImage(image));
  EXPECT_TRUE(Holds(ConditionedFrame(image, {}))) << loop->Output();
  EXPECT_EQ(loop->Stop(), 0) << loop->Output();
}

TEST_F(VirtualReaderTest, AFingerLiftedBeforeTheImageIsSaidAndNothingIsWritten) {
  auto bridge = Start({"--once", "--timeout", "20"});
  ASSERT_TRUE(bridge->WaitForOutput("waiting for a finger")) << bridge->Output();
  // With the automatic finger off, presence follows the kFingerPresent commands alone, so a finger
  // can come and go without any image.
  ASSERT_TRUE(reader_.Send(VirtualCommand::kAutomaticFinger, 0));
  ASSERT_TRUE(reader_.Send(VirtualCommand::kFingerPresent, 1));
  ASSERT_TRUE(bridge->WaitForOutput("finger detected on reader 0")) << bridge->Output();
  ASSERT_TRUE(reader_.Send(VirtualCommand::kFingerPresent, 0));
  ASSERT_TRUE(bridge->WaitForOutput("lifted from reader 0 (virtual_image) before it took an image"))
      << bridge->Output();
  EXPECT_FALSE(std::filesystem::exists(Out()));
  // The capture goes on: the next finger is written.
  ASSERT_TRUE(reader_.Send(VirtualCommand::kAutomaticFinger, 1));
  const GreyPicture image = CutOut(SamplePicture("110_1.bmp"), 72, 72, 256, 256);
  // The automatic finger is on again, so the image is enough and no kFingerPresent command is
  // needed around it.
  ASSERT_TRUE(reader_.SendImage(image));
  ASSERT_EQ(bridge->WaitForExit(20s), 0) << bridge->Output();
  EXPECT_EQ(ReadFile(Out()), ConditionedFrame(image, {}));
}

TEST_F(VirtualReaderTest, AReaderUnpluggedMidCaptureLosesNothingAndTheBridgeGoesOn) {
  auto bridge = Start({"--hold", "3000"});
  // Fixes the starting content, so that the check after the unplugging can show that the file was
  // left as it was.
  ASSERT_TRUE(Holds(EmptyReaderFrame())) << bridge->Output();
  ASSERT_TRUE(bridge->WaitForOutput("waiting for a finger")) << bridge->Output();
  ASSERT_TRUE(reader_.Send(VirtualCommand::kAutomaticFinger, 0));
  ASSERT_TRUE(reader_.Send(VirtualCommand::kFingerPresent, 1));
  ASSERT_TRUE(bridge->WaitForOutput("finger detected on reader 0")) << bridge->Output();
  ASSERT_TRUE(reader_.Send(VirtualCommand::kRemove, 0));
  ASSERT_TRUE(bridge->WaitForOutput("was unplugged during a capture; nothing was written; waiting"))
      << bridge->Output();
  EXPECT_EQ(ReadFile(Out()), EmptyReaderFrame());
  // An empty optional means the process was still running after 200 ms: unlike a wrong --device,
  // losing the reader does not end the loop.
  EXPECT_FALSE(bridge->WaitForExit(200ms).has_value()) << bridge->Output();
  // The virtual reader comes back as soon as it is looked for again.
  ASSERT_TRUE(bridge->WaitForOutput("is back")) << bridge->Output();
  const GreyPicture image = CutOut(SamplePicture("101_2.bmp"), 72, 72, 256, 256);
  ASSERT_TRUE(reader_.SendImage(image));
  EXPECT_TRUE(Holds(ConditionedFrame(image, {}))) << bridge->Output();
  EXPECT_EQ(bridge->Stop(), 0) << bridge->Output();
}

TEST_F(VirtualReaderTest, NoReaderAndNoSuchReaderAreRefusedWithTheirReason) {
  struct Case {
    // False passes StartBridge an empty socket path, which leaves FP_VIRTUAL_IMAGE unset so that
    // no reader is found.
    bool withReader;
    std::vector<std::string> arguments;
    std::string words;
  };
  const Case cases[] = {
      {false, {"--once"}, "no fingerprint reader found"},
      {false, {}, "no fingerprint reader found"},
      {false, {"--list"}, "no fingerprint reader found"},
      {true, {"--device", "3"}, "there is no reader 3: 1 reader was found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), {"--out", OutArg()});
    // Calls StartBridge directly because Start would always pass the fixture's socket. Every case
    // must end by itself with status 2, name its reason on standard error and leave no output
    // file.
    auto bridge = StartBridge(c.withReader ? reader_.socket() : std::filesystem::path(), arguments,
                              folder_.path());
    EXPECT_EQ(bridge->WaitForExit(15s), 2) << bridge->Output();
    EXPECT_NE(bridge->Errors().find(c.words), std::string::npos) << bridge->Errors();
    EXPECT_FALSE(std::filesystem::exists(Out()));
  }
  // Listing with a reader present succeeds with status 0 and needs no --out.
  auto list = StartBridge(reader_.socket(), {"--list"}, folder_.path());
  EXPECT_EQ(list->WaitForExit(15s), 0);
  EXPECT_NE(list->Output().find("0  virtual_image  Virtual image device for debugging: can capture"),
            std::string::npos)
      << list->Output();
}

TEST_F(VirtualReaderTest, NoFingerWithinTheTimeLimitEndsOnce) {
  // The 1 s is the bridge's own limit for the finger; the 15 s below also leaves room for the
  // process to start and end.
  auto bridge = Start({"--once", "--timeout", "1"});
  EXPECT_EQ(bridge->WaitForExit(15s), 2) << bridge->Output();
  EXPECT_NE(bridge->Errors().find("no finger on reader 0 (virtual_image) within 1 seconds"), std::string::npos)
      << bridge->Errors();
}

}  // namespace
}  // namespace ridgekit::reader
