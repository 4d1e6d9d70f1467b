// A save state taken by the 32-bit Windows DLL under Wine, loaded by this
// build: the same disks, the same calls after the save, the same answers and
// the same image file at the eject. The Windows host leaves the state and its
// own answers in the folder VORN_WINDOWS_STATE_DIR names
// (.ci/steps/40-windows.sh sets it); without it there is nothing to load.
// The session itself runs here too, saved and loaded by this build alone.
#include <cstdlib>
#include <string>

#include "host.h"
#include "windows/state_session.h"

namespace vorn_test {
namespace {

using namespace vorn_state_session;
using Bytes = std::vector<uint8_t>;

// The exports as the session calls them.
struct Exports {
  decltype(&vorn_DataPortRead) DataPortRead = vorn_DataPortRead;
  decltype(&vorn_DataPortWrite) DataPortWrite = vorn_DataPortWrite;
  decltype(&vorn_StatusPortRead) StatusPortRead = vorn_StatusPortRead;
  decltype(&vorn_SetMotorState) SetMotorState = vorn_SetMotorState;
  decltype(&vorn_SetRandomMethod) SetRandomMethod = vorn_SetRandomMethod;
  decltype(&vorn_SetDiskModel) SetDiskModel = vorn_SetDiskModel;
};

struct Outcome {
  Bytes state, answers, image, image1;  // image1: drive 1's file at the end
};

// The session from its start, saved where the Windows host saves it.
Outcome RunHere() {
  TempImage a(WritableDisk()), b(ProtectedDisk());
  vorn_InsertDisk(a.path(), 0);
  vorn_InsertDisk(b.path(), 1);
  Exports exports;
  Outcome out;
  Session<Exports> session{exports, out.answers};
  session.BeforeSave();
  out.state.resize(vorn_SaveState(nullptr, 0));
  vorn_SaveState(out.state.data(), static_cast<uint32_t>(out.state.size()));
  out.answers.clear();
  session.AfterSave();
  vorn_Shutdown();
  out.image = a.bytes();
  out.image1 = b.bytes();
  return out;
}

// The calls after the save, from a state loaded onto freshly inserted disks.
Outcome ContinueFrom(const Bytes& state) {
  TempImage a(WritableDisk()), b(ProtectedDisk());
  vorn_InsertDisk(a.path(), 0);
  vorn_InsertDisk(b.path(), 1);
  Outcome out;
  EXPECT_EQ(vorn_LoadState(state.data(), static_cast<uint32_t>(state.size())), VORN_STATE_LOADED);
  // Read back, it is the state it was: the same bytes, from either build.
  out.state.resize(vorn_SaveState(nullptr, 0));
  vorn_SaveState(out.state.data(), static_cast<uint32_t>(out.state.size()));
  EXPECT_EQ(out.state, state);
  Exports exports;
  Session<Exports> session{exports, out.answers};
  session.AfterSave();
  vorn_Shutdown();
  out.image = a.bytes();
  out.image1 = b.bytes();
  return out;
}

TEST(CrossBuildState, AStateLoadsOntoFreshlyInsertedDisksAndGoesOnIdentically) {
  Outcome here = RunHere();
  Outcome again = ContinueFrom(here.state);
  EXPECT_EQ(again.answers, here.answers);
  EXPECT_EQ(again.image, here.image);
  EXPECT_EQ(again.image1, here.image1);
  EXPECT_NE(here.image, BuildImage(WritableDisk()));  // the session wrote to both disks
  EXPECT_NE(here.image1, BuildImage(ProtectedDisk()));
}

TEST(CrossBuildState, AStateOfTheWindowsDllGoesOnIdenticallyHere) {
  const char* dir = std::getenv("VORN_WINDOWS_STATE_DIR");
  if (dir == nullptr)
    GTEST_SKIP() << "runs only after the Windows step (.ci/steps/40-windows.sh), which sets VORN_WINDOWS_STATE_DIR "
                    "to the state the Windows DLL saved under Wine";
  std::string folder = std::string(dir) + "/";
  Bytes state = ReadFileBytes(folder + kStateFile), answers = ReadFileBytes(folder + kAnswersFile),
        image = ReadFileBytes(folder + kImageFile);
  ASSERT_FALSE(state.empty()) << "no " << kStateFile << " in " << dir;
  ASSERT_FALSE(answers.empty());
  Outcome here = ContinueFrom(state);
  EXPECT_EQ(here.answers, answers) << "the Linux build answered otherwise after the DLL's state";
  EXPECT_EQ(here.image, image) << "the image file at the eject differs from the DLL's";
}

}  // namespace
}  // namespace vorn_test
