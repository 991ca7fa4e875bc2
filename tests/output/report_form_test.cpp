// A direct report takes its limits from the first two fields of the screen
// form in the top window.
#include <string>

#include "core/status.h"
#include "output/report_mode.h"
#include "screens/field_values.h"
#include "screens/screen_test_util.h"
#include "storage/data_file.h"
#include "storage/dictionary.h"
#include "storage/storage_fixture.h"

using qtest::S;

namespace {

class ReportFormTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    using namespace qtest;
    // NUM is A3 and is key 1, so records are walked in NUM order.
    Write("QODICC.DAT", Lines({FileLine(1, "SALES"), FieldLine(1, 3, 'A', "NUM"),
                               FieldLine(1, 5, 'N', "AMOUNT"), KeyLine(1, {{1, 3}})}));
    ASSERT_EQ(DictLoad(Lit(dir_), Lit("QO0001")), 0);
    ASSERT_LE(FileOpen(1, 0x08), 2);
    for (const char* num : {"001", "002", "003", "004"}) {
      ASSERT_EQ(BufferClear(1, 1), 0);
      ASSERT_EQ(FieldPut(1, 1, Lit(num)), 0);
      ASSERT_EQ(FileAdd(1), 0);
    }
    // Row 1, column 1: a loop line whose three-character piece prints the first field, NUM, for
    // each record.
    Write("T.TXT", "01001\\\\\\\x19\r\n");
    out_ = dir_ + "/OUT.TXT";
  }
  void TearDown() override {
    DataFilesReset();
    ScreenTest::TearDown();
  }
  Status Report() {
    // Only the device, in quotes with its options, and the template are given; no limits, so any
    // limits come from the form.
    const std::string arguments = "'" + out_ + " /LP=0 /WD=0'," + dir_ + "/T.TXT";
    return ReportMode(Lit(arguments), 0);
  }
  std::string out_;
};

TEST_F(ReportFormTest, LimitsFromTheFirstTwoFieldsOfTheActiveForm) {
  WriteScreen("LIM", {"FD$=\"FROM$,TO$\""},
              {screentest::Field(1, 1, 3, 'A'), screentest::Field(2, 1, 3, 'A')});
  const UiWindow form = OpenForm("LIM,1");
  ASSERT_NE(form, 0u);
  ASSERT_EQ(WindowTop(), form);
  ASSERT_EQ(FldPut(1, Lit("002")), 0);
  ASSERT_EQ(FldPut(2, Lit("003")), 0);
  ASSERT_EQ(Report(), 0) << S(ErrDetailText());
  // Both limits are inclusive: 002 and 003 print, 001 and 004 do not.
  EXPECT_EQ(qtest::ReadFile(out_), "002\r\n003\r\n");
  // An empty upper field: from the lower limit to the end.
  ASSERT_EQ(FldPut(2, Lit("")), 0);
  ASSERT_EQ(Report(), 0) << S(ErrDetailText());
  EXPECT_EQ(qtest::ReadFile(out_), "002\r\n003\r\n004\r\n");
}

TEST_F(ReportFormTest, WithoutAFormThereAreNoLimits) {
  ASSERT_EQ(Report(), 0) << S(ErrDetailText());
  // With no form open, every record from 001 to 004 prints.
  EXPECT_EQ(qtest::ReadFile(out_), "001\r\n002\r\n003\r\n004\r\n");
}

}  // namespace
