// Reports and the user: a long report shows the progress pop-up and stops at
// its Stop button with the device closed.
#include <string>

#include "core/hook_table.h"
#include "core/status.h"
#include "language/evaluator.h"
#include "output/report_fixture.h"
#include "platform/clock.h"
#include "platform/ui.h"
#include "shell/progress.h"
#include "shell/window_stack.h"
#include "storage/streams.h"

using qtest::kLoop;
using qtest::S;
using qtest::TLine;

namespace {

// _TICK(ms): the time a record takes to print, on the test clock.
StrDesc Tick(StrDesc, int32_t ms) {
  ClockAdvanceFake(static_cast<uint64_t>(ms));
  return Lit("");
}

class ReportStopTest : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    ClockSetFakeMonotonic(10000);
    HookSetAs(kHookExternalFunction, Tick);
  }
  void TearDown() override {
    ProgressReset();
    UiShutdown();
    WindowStackReset();
    ClockReset();
    ReportTest::TearDown();
  }
  void StartUi(const std::string& script) {
    UiConfig config;
    config.backend = "headless";
    config.use_environment = false;
    config.script_text = script;
    ASSERT_TRUE(UiInitWith(config));
    WindowStackReset();
    SetFixedScreenSize(240, 294);
  }
  std::string Line(int i) {
    char num[16];
    std::snprintf(num, sizeof num, "%03d", i);
    return num;
  }
};

TEST_F(ReportStopTest, StopEndsALongReportWithTheDeviceClosed) {
  StartUi("click Stop\n");
  for (int i = 1; i <= 60; ++i)
    AddSale(Line(i), "20240501", "X", "1");
  ASSERT_EQ(FileMove(1, kMoveFirst), 0);
  // Each record takes 50 ms: after half a second the pop-up shows, and the
  // script's step is carried out a few looks later.
  Template("T.TXT", {TLine(1, 1, "\\\\\\|" + kLoop + ",_TICK(50)")});
  const uint16_t streams = StreamsInUse();
  EXPECT_EQ(Print("T.TXT", " /LP=0 /WD=0", "", "", "", "", ""), kStCancelled);
  EXPECT_EQ(StreamsInUse(), streams);
  EXPECT_EQ(ProgressWindow(), 0u) << "the pop-up goes with the report";
  EXPECT_FALSE(ProgressStopRequested());
  // What was printed is the start of the report, cut after the stop.
  std::string full;
  for (int i = 1; i <= 60; ++i)
    full += Line(i) + " \r\n";
  const std::string out = Output();
  EXPECT_EQ(out, full.substr(0, out.size()));
  EXPECT_EQ(out.size() % 6, 4u) << "cut after a whole record, before its line end";
  const int lines = static_cast<int>(out.size() / 6) + 1;
  EXPECT_GT(lines, 10) << "the pop-up waited for half a second";
  EXPECT_LT(lines, 20) << "the stop came a few records after it";
  // Without the option the same report runs to its end.
  ASSERT_EQ(FileMove(1, kMoveFirst), 0);
  EXPECT_EQ(Print("T.TXT", " /LP=0 /WD=0", "", "", "", "", "NONE"), 0);
  EXPECT_EQ(Output().size(), 60u * 6);
}

}  // namespace
