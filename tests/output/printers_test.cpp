// Raw and drawn jobs through a private print server: the raw bytes arrive
// unchanged, the drawn job is a PDF whose text reads back, a cancelled
// dialog prints nothing, and an unknown printer is refused.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/status.h"
#include "language/variables.h"
#include "output/device.h"
#include "output/device_fixture.h"
#include "output/drawn_printer.h"
#include "output/private_cups.h"
#include "output/raw_printer.h"
#include "output/report_print.h"
#include "platform/clock.h"
#include "platform/print.h"
#include "platform/ui.h"
#include "shell/window_stack.h"
#include "support/run_program.h"

using qtest::DeviceFile;
using qtest::S;

namespace {

class PrinterTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    std::string why = cups_.Start();
    if (!why.empty()) GTEST_SKIP() << "no private print server: " << why;
    raw_out_ = cups_.Folder() + "/out/raw.bin";
    pdf_out_ = cups_.Folder() + "/out/drawn.pdf";
    ASSERT_TRUE(cups_.AddQueue("qraw", raw_out_, false));
    ASSERT_TRUE(cups_.AddQueue("qpdf", pdf_out_, true));
    // The spooler kinds are chosen only with this bit.
    SetBits(kSysSysCompat, 0x80, true);
  }
  void TearDown() override {
    UiShutdown();
    WindowStackReset();
    DevicesShutdown();
    cups_.Stop();
    DeviceTest::TearDown();
  }
  void StartUi(const std::string& script) {
    UiConfig config;
    config.backend = "headless";
    config.use_environment = false;
    config.script_text = script;
    config.transcript_path = Path("transcript.txt");
    ASSERT_TRUE(UiInitWith(config));
    WindowStackReset();
  }
  std::string PdfText(const std::string& pdf) {
    Write("job.pdf", pdf);
    qtest::ProgramRun run = qtest::RunShell("pdftotext -layout '" + Path("job.pdf") + "' -");
    EXPECT_EQ(run.exit_code, 0) << "pdftotext";
    return run.out;
  }

  qtest::PrivateCups cups_;
  std::string raw_out_;
  std::string pdf_out_;
};

TEST_F(PrinterTest, PrinterExistsAsksTheSpooler) {
  EXPECT_EQ(PrinterExists(Lit("qraw")), 0);
  EXPECT_EQ(PrinterExists(Lit("qpdf")), 0);
  EXPECT_EQ(PrinterExists(Lit("nosuch")), kStData);
  EXPECT_EQ(PrinterExists(Lit("")), kStData);
}

TEST_F(PrinterTest, RawJobBytesArriveUnchanged) {
  Write("KVPRNP00.DAT", DeviceFile({{{0, "\x1B\x0F"}, {1, "\x1B\x12"}, {3, "\x1B@"}}}));
  MapPort("LPT1", "qraw");
  DeviceContext ctx = DeviceOpen(Lit("LPT1"));
  ASSERT_EQ(ctx.status, 0) << S(ErrDetailText());
  EXPECT_EQ(ctx.kind, 0xD4) << "a port that names a spooler printer is a raw printer";
  EXPECT_EQ(DevicePrint(&ctx, Lit("A\xF1o\x0F"
                                  "1\r\n")),
            0);
  EXPECT_EQ(DeviceFinish(&ctx), 0);
  EXPECT_EQ(DeviceClose(&ctx), 0) << S(ErrDetailText());
  // Resets are sent at close only (the job is opened on the spooler), then
  // the OEM text with the condensed sequence, the end of job and resets.
  const std::string expected = std::string(
                                   "A\xA4o\x1B\x0F"
                                   "1\r\n") +
                               "\x1B\x12" + "\x1B\x12\x1B@";
  EXPECT_EQ(cups_.WaitForOutput(raw_out_, expected.size()), expected);
}

TEST_F(PrinterTest, AClassIsAQueueToo) {
  ASSERT_EQ(qtest::RunShell("lpadmin -p qraw -c qclass && cupsenable qclass && cupsaccept qclass")
                .exit_code,
            0);
  bool listed = false;
  for (const PrintDestination& d : PrintListDestinations())
    listed = listed || d.name == "qclass";
  EXPECT_TRUE(listed);
  EXPECT_EQ(PrinterExists(Lit("qclass")), 0);
  MapPort("LPT1", "qclass");
  DeviceContext ctx = DeviceOpen(Lit("LPT1"));
  ASSERT_EQ(ctx.status, 0) << S(ErrDetailText());
  EXPECT_EQ(ctx.kind, 0xD4);
  EXPECT_EQ(DevicePrint(&ctx, Lit("mesa 7\r\n")), 0);
  EXPECT_EQ(DeviceClose(&ctx), 0) << S(ErrDetailText());
  EXPECT_EQ(cups_.WaitForOutput(raw_out_, 8), "mesa 7\r\n");
}

TEST_F(PrinterTest, UnknownPrinterIsRefusedAndAPortFallsBackToAFile) {
  EXPECT_EQ(RawprnOpen(Lit("nosuch"), Lit("Quillon Tally")), kStData);
  EXPECT_EQ(S(ErrDetailText()), "nosuch");
  EXPECT_EQ(RawprnWrite(Lit("x")), kStDeviceIo);
  EXPECT_EQ(RawprnClose(), 0);
  // A port whose variable names no printer is written as a file of that name.
  MapPort("LPT2", Path("nosuch"));
  DeviceContext ctx = DeviceOpen(Lit("LPT2"));
  ASSERT_EQ(ctx.status, 0);
  EXPECT_EQ(ctx.kind, kKindPort);
  EXPECT_EQ(DeviceClose(&ctx), 0);
  EXPECT_TRUE(qtest::FileExists(Path("nosuch")));
}

TEST_F(PrinterTest, EmptyNameMeansTheDefaultPrinter) {
  ASSERT_EQ(RawprnOpen(Lit(""), Lit("Quillon Tally")), 0);
  EXPECT_EQ(RawprnWrite(Lit("to the default")), 0);
  EXPECT_EQ(RawprnClose(), 0);
  EXPECT_EQ(cups_.WaitForOutput(pdf_out_, 14), "to the default");
}

TEST_F(PrinterTest, DrawnJobIsAPdfWithTheText) {
  StartUi("wait Imprimir\nclick Aceptar\n");
  DeviceContext ctx = DeviceOpen(Lit("WINPRN"));
  ASSERT_EQ(ctx.status, 0) << S(ErrDetailText());
  EXPECT_EQ(ctx.kind, kKindDrawn);
  DrawnState s = GdiprnState();
  ASSERT_TRUE(s.open);
  EXPECT_LT(s.page_width, s.page_height) << "portrait";
  EXPECT_EQ(DevicePrint(&ctx, Lit("\x0E\x1C"
                                  "Cuenta mesa 4\r\n")),
            0);
  s = GdiprnState();
  EXPECT_EQ(s.font.weight, 700);
  EXPECT_EQ(s.font.width, kWidthDouble / 2);
  EXPECT_EQ(DevicePrint(&ctx, Lit("Agua mineral")), 0);
  EXPECT_EQ(DeviceMoveTo(&ctx, 2, 30), 0);
  EXPECT_EQ(DevicePrint(&ctx, Lit("2,50\r\n")), 0);
  // A line without control bytes keeps the font; inside a line they are text.
  EXPECT_EQ(GdiprnState().font.weight, 700);
  EXPECT_EQ(DevicePrint(&ctx, Lit("\x0F"
                                  "A\xF1o 2024\r\n")),
            0);
  s = GdiprnState();
  EXPECT_EQ(s.font.weight, 400);
  EXPECT_EQ(s.font.width, kWidthCondensed / 2);
  // Enough lines for a second page.
  for (int i = 0; i < 70; ++i)
    ASSERT_EQ(DevicePrint(&ctx, Lit("linea\r\n")), 0);
  EXPECT_EQ(GdiprnState().pages, 2);
  EXPECT_EQ(DeviceClose(&ctx), 0) << S(ErrDetailText());
  std::string pdf = cups_.WaitForOutput(pdf_out_, 1);
  ASSERT_EQ(pdf.compare(0, 5, "%PDF-"), 0);
  std::string text = PdfText(pdf);
  EXPECT_NE(text.find("Cuenta mesa 4"), std::string::npos) << text;
  EXPECT_NE(text.find("Agua mineral"), std::string::npos) << text;
  EXPECT_NE(text.find("2,50"), std::string::npos) << text;
  EXPECT_NE(text.find("A\xC3\xB1o 2024"), std::string::npos) << text;
  EXPECT_NE(text.find('\f'), std::string::npos) << "two pages";
}

TEST_F(PrinterTest, DrawnPagesTakeThePaperOfThePrinter) {
  ASSERT_EQ(qtest::RunShell("lpadmin -p qpdf -o media-default=na_letter_8.5x11in").exit_code, 0);
  StartUi("wait Imprimir\nclick Aceptar\n");
  DeviceContext ctx = DeviceOpen(Lit("WINPRN"));
  ASSERT_EQ(ctx.status, 0) << S(ErrDetailText());
  // US letter, 8.5 x 11 inches at 600 dots per inch.
  DrawnState s = GdiprnState();
  EXPECT_EQ(s.page_width, 5100);
  EXPECT_EQ(s.page_height, 6600);
  EXPECT_EQ(DeviceClose(&ctx), 0);
}

// Landscape is asked with /LANDSCAPE, before or after the other options.
TEST_F(PrinterTest, LandscapeAskedInTheName) {
  for (const char* text : {"WINPRN /LANDSCAPE", "WINPRN /LANDSCAPE /LP=36",
                           "WINPRN /LP=36 /WD=100 /LANDSCAPE", "WINPRN/WD=100/LANDSCAPE"}) {
    SCOPED_TRACE(text);
    StartUi("wait Imprimir\nclick Aceptar\n");
    DeviceContext ctx = DeviceOpen(Lit(text));
    ASSERT_EQ(ctx.status, 0) << S(ErrDetailText());
    EXPECT_EQ(ctx.kind, kKindDrawn);
    EXPECT_EQ(ctx.page_length, std::string(text).find("LP=36") != std::string::npos ? 36 : 72);
    EXPECT_EQ(ctx.width, std::string(text).find("WD=100") != std::string::npos ? 100 : 80);
    DrawnState s = GdiprnState();
    EXPECT_GT(s.page_width, s.page_height);
    EXPECT_EQ(DeviceClose(&ctx), 0);
    UiShutdown();
  }
}

TEST_F(PrinterTest, CancelledDialogPrintsNothing) {
  StartUi("wait Imprimir\nclick Cancelar\n");
  DeviceContext ctx = DeviceOpen(Lit("WINPRN"));
  EXPECT_EQ(ctx.status, kStCancelled);
  EXPECT_EQ(ctx.kind, 0);
  EXPECT_FALSE(GdiprnState().open);
  EXPECT_EQ(DeviceClose(&ctx), 0);
  EXPECT_FALSE(qtest::FileExists(pdf_out_));
}

// A report that fails half-way sends no job: what it printed before the
// failure stays off the printer, and the next report prints alone.
TEST_F(PrinterTest, AReportThatFailsHalfWaySendsNoJob) {
  Write("GOOD.TXT", "01001Cuenta mesa 4\r\n");
  Write("BAD.TXT", "01001Cuenta mesa 4\r\n02001|##\x17,1+\r\n");
  MapPort("LPT1", "qraw");
  // The jobs the spooler was given (a job is created before its bytes are
  // sent, so this is known as soon as a report returns).
  auto jobs = [](const char* queue) {
    qtest::ProgramRun run = qtest::RunShell(std::string("lpstat -W all -o ") + queue + " | wc -l");
    return std::stoi(run.out);
  };
  struct Case {
    const char* device;
    const char* queue;
    bool dialog;  // the drawn printer asks which printer first
  } cases[] = {{"LPT1 /LP=0 /WD=0", "qraw", false}, {"WINPRN /LP=0 /WD=0", "qpdf", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    if (c.dialog) StartUi("wait Imprimir\nclick Aceptar\nwait Imprimir\nclick Aceptar\n");
    ReportRequest r;
    r.device = Lit(c.device);
    r.progress = Lit("NONE");
    r.template_name = Lit("BAD.TXT");
    EXPECT_EQ(ReportPrint(r), kStSyntax);
    EXPECT_FALSE(GdiprnState().open);
    EXPECT_EQ(jobs(c.queue), 0);
    r.template_name = Lit("GOOD.TXT");
    EXPECT_EQ(ReportPrint(r), 0) << S(ErrDetailText());
    EXPECT_EQ(jobs(c.queue), 1);
  }
  EXPECT_EQ(cups_.WaitForOutput(raw_out_, 15), "Cuenta mesa 4\r\n");
}

TEST_F(PrinterTest, WithoutTheCompatibilityBitNamesAreFiles) {
  SetBits(kSysSysCompat, 0x80, false);
  MapPort("LPT1", Path("qraw"));
  DeviceContext ctx = DeviceOpen(Lit("WINPRN"));
  ASSERT_EQ(ctx.status, 0);
  EXPECT_EQ(ctx.kind, kKindFile);
  EXPECT_EQ(DeviceClose(&ctx), 0);
}

// A spooler that takes connections and never answers (a socket nobody
// accepts on) must not hold the program: every question gives up after the
// answer limit, and a file device is still written.
class SilentSpoolerTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    const std::string path = Path("silent.sock");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd_, 0);
    ASSERT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd_, 64), 0);
    setenv("CUPS_SERVER", path.c_str(), 1);
    PrintResetServer();
    PrintSetAnswerLimit(200);
  }
  void TearDown() override {
    PrintSetAnswerLimit(0);
    unsetenv("CUPS_SERVER");
    PrintResetServer();
    if (fd_ >= 0) close(fd_);
    DeviceTest::TearDown();
  }
  int fd_ = -1;
};

TEST_F(SilentSpoolerTest, EveryQuestionGivesUp) {
  const uint64_t start = ClockMonotonicMs();
  EXPECT_EQ(RawprnOpen(Lit("cocina"), Lit("Quillon Tally")), kStData);
  EXPECT_EQ(S(ErrDetailText()), "cocina");
  EXPECT_EQ(RawprnOpen(Lit(""), Lit("Quillon Tally")), kStInternal) << "no default is known";
  EXPECT_TRUE(PrintListDestinations().empty());
  std::string why;
  EXPECT_EQ(PrintSubmit("cocina", "t", "x", "raw", &why), PrintResult::kUnknownPrinter);
  SetBits(kSysSysCompat, 0x80, true);
  DeviceContext ctx = DeviceOpen(Lit("ticket.txt"));
  ASSERT_EQ(ctx.status, 0) << S(ErrDetailText());
  EXPECT_EQ(ctx.kind, kKindFile);
  EXPECT_EQ(DevicePrint(&ctx, Lit("1 cafe")), 0);
  EXPECT_EQ(DeviceClose(&ctx), 0);
  EXPECT_EQ(Read("ticket.txt"), "1 cafe");
  // Each question costs about a second and the limit: far from the minutes
  // the shared connection of the library would wait.
  EXPECT_LT(ClockMonotonicMs() - start, 30000u);
}

}  // namespace
