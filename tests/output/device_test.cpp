// Output devices: device texts and kinds, the definition table, translation,
// counting and wrapping, positioning, files and ports, and the failures that
// must close the device and say why.
#include <sys/stat.h>

#include <string>

#include "core/status.h"
#include "core/temp_stack.h"
#include "output/device.h"
#include "output/device_fixture.h"
#include "shell/cmdline.h"
#include "storage/streams.h"

using qtest::DeviceFile;
using qtest::S;

namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values)
    out += static_cast<char>(v);
  return out;
}

int16_t Var(uint16_t i) {
  return IntegerVar(i);
}

}  // namespace

// --- names and kinds ---

TEST_F(DeviceTest, KindsFollowTheName) {
  struct Case {
    const char* name;
    uint8_t kind;
  } cases[] = {
      {"", kKindScreen},          {"CON", kKindScreen},
      {"CON 2", kKindScreen},     {"LPT1", kKindPort},
      {"LPT7", kKindPort},        {"LPT", kKindPort},
      {"lp0", kKindPort},         {"usb3", kKindPort},
      {"lpt1", kKindFile},        {"COM1:9600,N,8,1", kKindSerial},
      {"COM2:", kKindSerial},     {"COM1", kKindFile},
      {"out.pdf", kKindPdf},      {"OUT.Pdf", kKindPdf},
      {"reports.txt", kKindFile}, {"/dev/usb/lp0", kKindFile},
      {"CONSOLE", kKindFile},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeviceKindOfName(Lit(c.name)), c.kind) << c.name;
  }
  ASSERT_EQ(CmdlineStore(Lit("quillon /MODE=PRNTOFILE")), 0);
  EXPECT_EQ(DeviceKindOfName(Lit("COM1:9600,N,8,1")), kKindSerialFile);
}

TEST_F(DeviceTest, OptionsAndDefaultsFromTheDefinitionRecord) {
  // LPT1: width 0x50, page length 0x42; LPT2: bytes of 128 and more read negative.
  Write("KVPRNP00.DAT", DeviceFile({{{10, "\x50"}, {11, "\x42"}}, {{10, "\xC8"}, {11, "\x80"}}}));
  MapPort("LPT1", Path("p1.txt"));
  MapPort("LPT2", Path("p2.txt"));
  struct Case {
    const char* text;
    uint16_t page_length, width;
    uint8_t step, view;
    uint16_t port;
  } cases[] = {
      {"LPT1", 66, 80, 1, 0, 1},
      {"LPT1 /WD=132", 66, 132, 1, 0, 1},
      {"LPT1/LP:0/ST=2/VW=S", 0, 80, 2, 1, 1},
      {"LPT2", static_cast<uint16_t>(-128), static_cast<uint16_t>(-56), 1, 0, 2},
      {"CON", 72, 80, 1, 0, 0},
      {"CON/LP=0", 0, 80, 1, 0, 0},
      {"notes.txt /VW=s", 72, 80, 1, 1, 0},
      {"notes.txt /VW=N", 72, 80, 1, 0, 0},
  };
  for (const Case& c : cases) {
    DeviceContext ctx = DeviceOpen(Lit(c.text));
    ASSERT_EQ(ctx.status, 0) << c.text << ": " << S(ErrDetailText());
    EXPECT_EQ(ctx.page_length, c.page_length) << c.text;
    EXPECT_EQ(ctx.width, c.width) << c.text;
    EXPECT_EQ(ctx.line_step, c.step) << c.text;
    EXPECT_EQ(ctx.view, c.view) << c.text;
    EXPECT_EQ(ctx.port_number, c.port) << c.text;
    EXPECT_EQ(Var(kSysDevHig), static_cast<int16_t>(c.page_length)) << c.text;
    EXPECT_EQ(Var(kSysDevWid), static_cast<int16_t>(c.width)) << c.text;
    EXPECT_EQ(Var(kSysDevLin), 1);
    EXPECT_EQ(Var(kSysDevPag), 1);
    EXPECT_EQ(DeviceClose(&ctx), 0) << c.text;
  }
  EXPECT_EQ(StreamsInUse(), 0);
}

TEST_F(DeviceTest, SequencesComeFromThePortRecordOrRecordZero) {
  Write("KVPRNP00.DAT", DeviceFile({{{0, "\x1B!\x04"}, {1, "\x1B!"}}}));
  EXPECT_EQ(S(DeviceSequence(0, 1)), "\x1B!\x04");
  EXPECT_EQ(S(DeviceSequence(1, 1)), "\x1B!");
  // LPT2 has no record, port 0 is never a port's: record 0 answers.
  EXPECT_EQ(S(DeviceSequence(0, 2)), "");
  EXPECT_EQ(S(DeviceSequence(10, 0)), "P");
  EXPECT_EQ(S(DeviceSequence(11, 0)), "H");
  EXPECT_EQ(S(DeviceSequence(12, 1)), "");
}

TEST_F(DeviceTest, MissingDefinitionFileLeavesRecordZero) {
  DeviceContext ctx = DeviceOpen(Lit("notes.txt"));
  ASSERT_EQ(ctx.status, 0);
  EXPECT_EQ(ctx.width, 80);
  EXPECT_EQ(ctx.page_length, 72);
  EXPECT_EQ(DeviceClose(&ctx), 0);
}

// --- translation ---

TEST_F(DeviceTest, TranslationByKind) {
  Write("KVPRNP00.DAT", DeviceFile({{{0, "<c>"}, {1, "</c>"}, {6, "<b>"}}}));
  const std::string text =
      "A\xF1o \xBA\xD1\xE1\xE9\xED\xF3\xFA" + Bytes({0x0F, 0x12, 0x0E, 0x14, 0x1C, 0x1F});
  struct Case {
    uint8_t kind;
    uint16_t port;
    std::string out;
  } cases[] = {
      // Ports: OEM letters, each control byte its sequence (empty ones vanish).
      {kKindPort, 1, "A\xA4o \xA7\xA5\xA0\x82\xA1\xA2\xA3<c></c><b>"},
      // Files and the screen: letters kept, 0x0E 0x0F 0x12 blank, the rest removed.
      {kKindFile, 0,
       "A\xF1o \xBA\xD1\xE1\xE9\xED\xF3\xFA"
       "   "},
      {kKindScreen, 0,
       "A\xF1o \xBA\xD1\xE1\xE9\xED\xF3\xFA"
       "   "},
      // PDF and the drawn printer take the bytes as they are.
      {kKindPdf, 0, text},
      {kKindDrawn, 0, text},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S(DeviceTranslate(c.kind, c.port, Lit(text))), c.out) << int{c.kind};
  }
}

TEST_F(DeviceTest, PortMappedToAFileGetsResetsTextAndEndSequence) {
  Write("KVPRNP00.DAT",
        DeviceFile({{{0, "[C]"}, {1, "[c]"}, {3, "[w]"}, {5, "[x]"}, {7, "[y]"}, {9, "[z]"}}}));
  Write("lpt1.prn", "old|");
  MapPort("LPT1", Path("lpt1.prn"));
  DeviceContext ctx = DeviceOpen(Lit("LPT1"));
  ASSERT_EQ(ctx.status, 0) << S(ErrDetailText());
  EXPECT_EQ(ctx.kind, kKindPort);
  EXPECT_EQ(DevicePrint(&ctx, Lit("A\xF1o"
                                  "\x0F"
                                  "!\r\n")),
            0);
  EXPECT_EQ(DeviceFinish(&ctx), 0);
  EXPECT_EQ(DeviceClose(&ctx), 0);
  // A port file is appended to: resets, text, end of job, resets again.
  EXPECT_EQ(Read("lpt1.prn"), "old|[c][w][x][y][z]A\xA4o[C]!\r\n[c][c][w][x][y][z]");
}

// --- counting, wrapping and positioning ---

TEST_F(DeviceTest, CountsLinesColumnsAndPages) {
  DeviceContext ctx = DeviceOpen(Lit("count.txt /LP=2 /WD=0"));
  ASSERT_EQ(ctx.status, 0);
  EXPECT_EQ(DevicePrint(&ctx, Lit("abc")), 0);
  EXPECT_EQ(ctx.column, 4);
  EXPECT_EQ(DevicePrint(&ctx, Lit("\r\nde\r\n")), 0);
  // Two line ends on a 2-line page: page 2, row 1.
  EXPECT_EQ(ctx.page, 2);
  EXPECT_EQ(ctx.row, 1);
  EXPECT_EQ(ctx.column, 1);
  EXPECT_EQ(Var(kSysDevPag), 2);
  EXPECT_EQ(Var(kSysDevLin), 1);
  EXPECT_EQ(Var(kSysDevPos), 1);
  // A lone CR or LF is not a line end.
  EXPECT_EQ(DevicePrint(&ctx, Lit("x\ny")), 0);
  EXPECT_EQ(ctx.row, 1);
  EXPECT_EQ(ctx.column, 4);
  EXPECT_EQ(DeviceClose(&ctx), 0);
  EXPECT_EQ(Read("count.txt"), "abc\r\nde\r\nx\ny");
}

TEST_F(DeviceTest, TextPastTheWidthIsSplitAndContinued) {
  DeviceContext ctx = DeviceOpen(Lit("wrap.txt/WD=10/LP=0"));
  ASSERT_EQ(ctx.status, 0);
  EXPECT_EQ(DeviceMoveTo(&ctx, 1, 8), 0);
  EXPECT_EQ(DevicePrint(&ctx, Lit("ABCDEFG")), 0);
  EXPECT_EQ(ctx.row, 2);
  EXPECT_EQ(ctx.column, 5);
  // Exactly filling the line ends it; a long text is cut every ten columns.
  EXPECT_EQ(DevicePrint(&ctx, Lit("\r\n0123456789")), 0);
  EXPECT_EQ(ctx.row, 4);
  EXPECT_EQ(ctx.column, 1);
  EXPECT_EQ(DevicePrint(&ctx, Lit("abcdefghijKLMNOPQRSTuv")), 0);
  EXPECT_EQ(ctx.row, 6);
  EXPECT_EQ(ctx.column, 3);
  EXPECT_EQ(DeviceClose(&ctx), 0);
  EXPECT_EQ(Read("wrap.txt"), "       ABC\r\nDEFG\r\n0123456789\r\nabcdefghij\r\nKLMNOPQRST\r\nuv");
}

// What is written breaks where the counters say: a print that starts in the
// last column, or whose later line is too long, is cut at the width too.
TEST_F(DeviceTest, WrappedLinesAreWrittenWhereTheyAreCounted) {
  struct Case {
    const char* name;
    uint16_t from_col;    // the column the print starts at
    const char* text;     // printed at width 10
    const char* written;  // after the blanks up to from_col
    uint16_t row, col;    // the position afterwards
  } cases[] = {
      {"from the last column", 10, "ABC", "A\r\nBC", 2, 3},
      {"a later line too long", 1, "ab\r\n0123456789XYZ", "ab\r\n0123456789\r\nXYZ", 3, 4},
      {"two lines too long", 9, "abc\r\n0123456789XY", "ab\r\nc\r\n0123456789\r\nXY", 4, 3},
      {"lines that fit", 1, "ab\r\n0123456789\r\nc", "ab\r\n0123456789\r\nc", 3, 2},
      {"the first line too long", 8, "ABCDEFG", "ABC\r\nDEFG", 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceContext ctx = DeviceOpen(Lit("w.txt/WD=10/LP=0"));
    ASSERT_EQ(ctx.status, 0);
    const std::string blanks(c.from_col - 1u, ' ');
    ASSERT_EQ(DevicePrint(&ctx, Lit(blanks)), 0);
    EXPECT_EQ(DevicePrint(&ctx, Lit(c.text)), 0);
    EXPECT_EQ(ctx.row, c.row);
    EXPECT_EQ(ctx.column, c.col);
    EXPECT_EQ(DeviceClose(&ctx), 0);
    EXPECT_EQ(Read("w.txt"), blanks + c.written);
  }
}

// A program may narrow the width (_DEVWID, read back at the top of a page)
// while the column is already past it: the text is counted from the next
// line, and written there too.
TEST_F(DeviceTest, APrintPastANarrowedWidthGoesOnTheNextLine) {
  struct Case {
    const char* name;
    const char* text;     // printed at column 16 once the width is 10
    const char* written;  // after the 15 blanks
    uint16_t row, col;
  } cases[] = {
      {"short text", "XYZ", "\r\nXYZ", 2, 4},
      {"text past the new width", "0123456789AB", "\r\n0123456789\r\nAB", 3, 3},
      {"text that ends the line itself", "\r\nXYZ", "\r\nXYZ", 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceContext ctx = DeviceOpen(Lit("n.txt/WD=20/LP=0"));
    ASSERT_EQ(ctx.status, 0);
    const std::string blanks(15, ' ');
    ASSERT_EQ(DevicePrint(&ctx, Lit(blanks)), 0);
    SetIntegerVar(kSysDevWid, 10);
    DeviceSyncVars(&ctx, true);
    EXPECT_EQ(DevicePrint(&ctx, Lit(c.text)), 0);
    EXPECT_EQ(ctx.row, c.row);
    EXPECT_EQ(ctx.column, c.col);
    EXPECT_EQ(DeviceClose(&ctx), 0);
    EXPECT_EQ(Read("n.txt"), blanks + c.written);
  }
}

TEST_F(DeviceTest, MoveToEndsPagesWithLineEnds) {
  DeviceContext ctx = DeviceOpen(Lit("move.txt/LP=66/WD=80"));
  ASSERT_EQ(ctx.status, 0);
  ASSERT_EQ(DeviceMoveTo(&ctx, 60, 1), 0);
  ASSERT_EQ(ctx.row, 60);
  size_t before = 59 * 2;
  ASSERT_EQ(DeviceMoveTo(&ctx, 1, 1), 0);
  EXPECT_EQ(ctx.page, 2);
  EXPECT_EQ(ctx.row, 1);
  EXPECT_EQ(DeviceClose(&ctx), 0);
  std::string text = Read("move.txt");
  ASSERT_EQ(text.size(), before + 7 * 2);
  EXPECT_EQ(text.find_first_not_of("\r\n"), std::string::npos) << "no form feed, only line ends";
}

TEST_F(DeviceTest, MoveToCases) {
  struct Case {
    const char* text;
    uint16_t from_row, from_col, row, col;
    uint16_t page, end_row, end_col;
    const char* written;  // after the starting position
  } cases[] = {
      // Blanks up to the column on the same row.
      {"m.txt/LP=0/WD=0", 1, 1, 1, 5, 1, 1, 5, "    "},
      // Left of the current column: a new line first.
      {"m.txt/LP=0/WD=0", 1, 6, 1, 3, 1, 2, 3, "\r\n  "},
      // Without pages a row above the current one is not gone back to.
      {"m.txt/LP=0/WD=0", 3, 1, 1, 1, 1, 3, 1, ""},
      // A column past the width moves to the next row.
      {"m.txt/LP=0/WD=10", 1, 1, 1, 15, 1, 2, 5, "\r\n    "},
      // Column 0 does nothing.
      {"m.txt/LP=0/WD=10", 1, 1, 4, 0, 1, 1, 1, ""},
      // Row 0 stays on the current row.
      {"m.txt/LP=5/WD=0", 2, 1, 0, 3, 1, 2, 3, "  "},
      // A row past the page length is a row of a later page (no endless loop).
      {"m.txt/LP=5/WD=0", 1, 1, 7, 1, 2, 2, 1, "\r\n\r\n\r\n\r\n\r\n\r\n"},
  };
  for (const Case& c : cases) {
    DeviceContext ctx = DeviceOpen(Lit(c.text));
    ASSERT_EQ(ctx.status, 0);
    std::string start;
    for (int r = 1; r < c.from_row; ++r)
      start += "\r\n";
    start += std::string(c.from_col - 1u, '.');
    ASSERT_EQ(DevicePrint(&ctx, Lit(start)), 0);
    EXPECT_EQ(DeviceMoveTo(&ctx, c.row, c.col), 0) << c.row << "," << c.col;
    EXPECT_EQ(ctx.page, c.page) << c.row << "," << c.col;
    EXPECT_EQ(ctx.row, c.end_row) << c.row << "," << c.col;
    EXPECT_EQ(ctx.column, c.end_col) << c.row << "," << c.col;
    EXPECT_EQ(DeviceClose(&ctx), 0);
    EXPECT_EQ(Read("m.txt"), start + c.written) << c.row << "," << c.col;
  }
}

TEST_F(DeviceTest, SyncVarsReadsBackHeightAndWidth) {
  DeviceContext ctx = DeviceOpen(Lit("s.txt /LP=10 /WD=40"));
  ASSERT_EQ(ctx.status, 0);
  SetIntegerVar(kSysDevHig, 3);
  SetIntegerVar(kSysDevWid, -5);
  DeviceSyncVars(&ctx, true);
  EXPECT_EQ(ctx.page_length, 3);
  EXPECT_EQ(ctx.width, 0);
  EXPECT_EQ(Var(kSysDevWid), 0);
  EXPECT_EQ(DevicePrint(&ctx, Lit("\r\n\r\n\r\n")), 0);
  EXPECT_EQ(ctx.page, 2);
  EXPECT_EQ(DeviceClose(&ctx), 0);
}

// --- files and ports ---

TEST_F(DeviceTest, PlainFilesAreRewrittenLogAndOutFilesAppended) {
  Write("plain.txt", "old");
  Write("keep.log", "old");
  Write("keep.OUT", "old");
  for (const char* name : {"plain.txt", "keep.log", "keep.OUT"}) {
    DeviceContext ctx = DeviceOpen(Lit(name));
    ASSERT_EQ(ctx.status, 0) << name;
    EXPECT_EQ(DevicePrint(&ctx, Lit("new")), 0);
    EXPECT_EQ(DeviceClose(&ctx), 0);
  }
  EXPECT_EQ(Read("plain.txt"), "new");
  EXPECT_EQ(Read("keep.log"), "oldnew");
  EXPECT_EQ(Read("keep.OUT"), "oldnew");
}

TEST_F(DeviceTest, ANodeThatIsNotARegularFileIsWrittenNotRemoved) {
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  DeviceContext ctx = DeviceOpen(Lit(Path("pipe")));
  ASSERT_EQ(ctx.status, 0) << S(ErrDetailText());
  EXPECT_EQ(ctx.kind, kKindFile);
  struct stat st {};
  ASSERT_EQ(stat(Path("pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe must survive the open";
  EXPECT_EQ(DevicePrint(&ctx, Lit("ticket")), 0);
  EXPECT_EQ(DeviceClose(&ctx), 0);
}

TEST_F(DeviceTest, LocalPrinterNamesAndPrintToFileModeWriteUnixprn) {
  for (const char* name : {"lp0", "usb2"}) {
    DeviceContext ctx = DeviceOpen(Lit(name));
    ASSERT_EQ(ctx.status, 0) << name;
    EXPECT_EQ(DevicePrint(&ctx, Lit(name)), 0);
    EXPECT_EQ(DeviceClose(&ctx), 0);
  }
  EXPECT_EQ(Read(kUnixPrinterFile), "lp0usb2");
  // A variable wins over the stand-in.
  MapPort("lp1", Path("lp1.txt"));
  DeviceContext mapped = DeviceOpen(Lit("lp1"));
  ASSERT_EQ(mapped.status, 0);
  EXPECT_EQ(DeviceClose(&mapped), 0);
  EXPECT_TRUE(qtest::FileExists(Path("lp1.txt")));
  // Under MODE=PRNTOFILE every port goes to the stand-in, even a mapped one,
  // and so does a serial port.
  ASSERT_EQ(CmdlineStore(Lit("quillon /MODE=PRNTOFILE")), 0);
  MapPort("LPT1", Path("lpt1.txt"));
  for (const char* name : {"LPT1", "COM1:9600,N,8,1"}) {
    DeviceContext ctx = DeviceOpen(Lit(name));
    ASSERT_EQ(ctx.status, 0) << name << ": " << S(ErrDetailText());
    EXPECT_EQ(DevicePrint(&ctx, Lit("|x")), 0);
    EXPECT_EQ(DeviceClose(&ctx), 0);
  }
  EXPECT_EQ(Read(kUnixPrinterFile), "lp0usb2|x|x");
  EXPECT_FALSE(qtest::FileExists(Path("lpt1.txt")));
}

TEST_F(DeviceTest, ScreenWritesATemporaryFileThatCloseRemoves) {
  DeviceContext ctx = DeviceOpen(Lit(""));
  ASSERT_EQ(ctx.status, 0);
  EXPECT_EQ(ctx.kind, kKindScreen);
  EXPECT_EQ(S(ctx.name), "CON");
  std::string file = S(DeviceScreenFile(&ctx));
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(DevicePrint(&ctx, Lit("Total \x0F"
                                  "12\r\n")),
            0);
  ASSERT_EQ(DeviceFlush(&ctx), 0);
  EXPECT_EQ(qtest::ReadFile(FsNativePath(file)), "Total  12\r\n");
  EXPECT_EQ(DeviceClose(&ctx), 0);
  EXPECT_FALSE(qtest::FileExists(FsNativePath(file)));
  EXPECT_EQ(StreamsInUse(), 0);
}

// --- failures: each gives its status and detail and leaves nothing open ---

TEST_F(DeviceTest, OpenFailures) {
  struct Case {
    const char* text;
    Status status;
    const char* detail;  // a part of the detail text
  } cases[] = {
      {"report.pdf", kStFeatureRemoved, "Pdf_DevInit"},
      {"LPT1", kStFileNotFound, "/no/such/folder/lp0"},
      {"no/such/folder/x.txt", kStFileNotFound, "x.txt"},
  };
  MapPort("LPT1", "/no/such/folder/lp0");
  for (const Case& c : cases) {
    ErrClear();
    ErrDetailClear();
    DeviceContext ctx = DeviceOpen(Lit(c.text));
    EXPECT_EQ(ctx.status, c.status) << c.text;
    EXPECT_EQ(ctx.kind, 0) << c.text;
    EXPECT_NE(S(ErrDetailText()).find(c.detail), std::string::npos)
        << c.text << ": " << S(ErrDetailText());
    EXPECT_EQ(ErrWord() >> 16, kModDevices) << c.text;
    EXPECT_EQ(DevicePrint(&ctx, Lit("x")), kStFileNotInit);
    EXPECT_EQ(DeviceClose(&ctx), 0);
  }
  EXPECT_EQ(StreamsInUse(), 0);
}

TEST_F(DeviceTest, DefinitionFileOfTheWrongSizeIsRefusedUntilMended) {
  Write("KVPRNP00.DAT", DeviceFile({{{10, "\x50"}}}) + "xyz");
  MapPort("LPT1", Path("p.txt"));
  DeviceContext ctx = DeviceOpen(Lit("LPT1"));
  EXPECT_EQ(ctx.status, kStData);
  std::string detail = S(ErrDetailText());
  EXPECT_NE(detail.find("KVPRNP00.DAT"), std::string::npos) << detail;
  EXPECT_NE(detail.find("259"), std::string::npos) << detail;
  EXPECT_EQ(StreamsInUse(), 0);
  EXPECT_FALSE(qtest::FileExists(Path("p.txt")));
  // A header alone is too short as well.
  Write("KVPRNP00.DAT", std::string(100, 'H'));
  EXPECT_EQ(DeviceOpen(Lit("LPT1")).status, kStData);
  // Once mended, the next open reads it.
  Write("KVPRNP00.DAT", DeviceFile({{{10, "\x28"}}}));
  ctx = DeviceOpen(Lit("LPT1"));
  ASSERT_EQ(ctx.status, 0);
  EXPECT_EQ(ctx.width, 40);
  EXPECT_EQ(DeviceClose(&ctx), 0);
}

TEST_F(DeviceTest, FailedWritesAreKeptAndDoNotStopLaterPrints) {
  // /dev/full takes the open and refuses every write.
  MapPort("LPT1", "/dev/full");
  DeviceContext ctx = DeviceOpen(Lit("LPT1/LP=5"));
  ASSERT_EQ(ctx.status, 0) << S(ErrDetailText());
  EXPECT_EQ(DevicePrint(&ctx, Lit("one")), kStWrite);
  EXPECT_EQ(ctx.status, kStWrite);
  EXPECT_EQ(ctx.column, 1) << "nothing counted for a failed write";
  EXPECT_NE(S(ErrDetailText()).find("LPT1"), std::string::npos);
  // Positioning stops at the failure instead of printing line ends forever.
  EXPECT_EQ(DeviceMoveTo(&ctx, 4, 1), kStWrite);
  EXPECT_EQ(DevicePrint(&ctx, Lit("two")), kStWrite);
  DeviceClose(&ctx);
  EXPECT_EQ(ctx.status, kStWrite) << "closing keeps the first failure";
  EXPECT_EQ(StreamsInUse(), 0);
}

TEST_F(DeviceTest, FilesAreWrittenInBlocksWithNothingLost) {
  // 80 KB in lines of 40 bytes: more than two blocks, in order.
  DeviceContext ctx = DeviceOpen(Lit("big.txt /LP=0 /WD=0"));
  ASSERT_EQ(ctx.status, 0) << S(ErrDetailText());
  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "line %04d .............................\r\n", i);
    expected += line;
    ASSERT_EQ(DevicePrint(&ctx, Lit(line)), 0) << i;
    if (i == 999) {
      ASSERT_EQ(DeviceFlush(&ctx), 0);
      EXPECT_TRUE(Read("big.txt") == expected) << "a flush writes everything printed so far";
    }
  }
  EXPECT_EQ(ctx.row, 2001);
  EXPECT_EQ(DeviceClose(&ctx), 0);
  EXPECT_EQ(Read("big.txt").size(), expected.size());
  EXPECT_TRUE(Read("big.txt") == expected);
  EXPECT_EQ(StreamsInUse(), 0);
}

TEST_F(DeviceTest, ABlockThatCannotBeWrittenFailsThePrintFinishOrClose) {
  // /dev/full takes the open and refuses every write; as a plain file the
  // bytes wait for their block.
  struct Case {
    const char* name;
    bool finish;
  } cases[] = {{"finished", true}, {"closed unfinished", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ErrDetailClear();
    DeviceContext ctx = DeviceOpen(Lit("/dev/full /LP=0"));
    ASSERT_EQ(ctx.status, 0) << S(ErrDetailText());
    ASSERT_EQ(ctx.kind, kKindFile);
    EXPECT_EQ(DevicePrint(&ctx, Lit("ticket")), 0);
    const Status finished = c.finish ? DeviceFinish(&ctx) : 0;
    const Status closed = DeviceClose(&ctx);
    // The first of them to write the block reports it.
    EXPECT_EQ(c.finish ? finished : closed, kStWrite);
    EXPECT_EQ(ctx.status, kStWrite);
    EXPECT_EQ(S(ErrDetailText()), "/dev/full");
    EXPECT_EQ(StreamsInUse(), 0);
  }
  // A long job learns of the failure when its first block is written.
  DeviceContext ctx = DeviceOpen(Lit("/dev/full /LP=0"));
  ASSERT_EQ(ctx.status, 0);
  Status first_failure = 0;
  int prints = 0;
  while (first_failure == 0 && prints < 10000) {
    first_failure = DevicePrint(&ctx, Lit("0123456789012345678\r\n"));
    ++prints;
  }
  EXPECT_EQ(first_failure, kStWrite);
  EXPECT_LT(prints, 10000);
  DeviceClose(&ctx);
  EXPECT_EQ(StreamsInUse(), 0);
}

TEST_F(DeviceTest, ViewingAFileIsNotAvailable) {
  DeviceContext ctx = DeviceOpen(Lit("v.txt /VW=S"));
  ASSERT_EQ(ctx.status, 0);
  EXPECT_EQ(DevicePrint(&ctx, Lit("x")), 0);
  EXPECT_EQ(DeviceFinish(&ctx), kStFeatureRemoved);
  EXPECT_EQ(S(ErrDetailText()), "ProcessChild");
  EXPECT_EQ(ctx.status, kStFeatureRemoved);
  EXPECT_EQ(DeviceClose(&ctx), 0);
  EXPECT_EQ(Read("v.txt"), "x");
}
