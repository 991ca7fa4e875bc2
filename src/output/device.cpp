#include "output/device.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/dyn_strings.h"
#include "core/mem_pool.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "language/variables.h"
#include "output/drawn_printer.h"
#include "output/preview.h"
#include "output/raw_printer.h"
#include "output/serial_port.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/print.h"
#include "shell/cmdline.h"
#include "storage/folders.h"
#include "storage/streams.h"

const char kDeviceNames[] = "CON,LPT1,LPT2,LPT3,LPT4,LPT5,LPT6,PDF,TXT,COM1:,COM2:,DEV,WINPRN";

namespace {

constexpr char kPortNumbers[] = "LPT1,LPT2,LPT3,LPT4,LPT5,LPT6";
constexpr char kPortBases[] = "LPT,lp,usb";
constexpr char kLocalPrinterNames[] = "lp0,lp1,lp2,usb0,usb1,usb2,usb3,usb4";
constexpr char kModeNames[] = "ADMIN,PRNTOFILE";
constexpr uint64_t kSerialWriteLimitMs = 1000;

// The temporary files of open screen devices, by the context's name block.
struct ScreenFile {
  const char* owner = nullptr;
  std::string path;
};
std::vector<ScreenFile> g_screen_files;

std::string* ScreenFileOf(const DeviceContext* ctx) {
  for (ScreenFile& f : g_screen_files) {
    if (ctx->name.ptr != nullptr && f.owner == ctx->name.ptr) return &f.path;
  }
  return nullptr;
}

void ForgetScreenFile(const DeviceContext* ctx) {
  for (size_t i = 0; i < g_screen_files.size(); ++i) {
    if (g_screen_files[i].owner == ctx->name.ptr) {
      FsRemove(g_screen_files[i].path);
      g_screen_files.erase(g_screen_files.begin() + static_cast<long>(i));
      return;
    }
  }
}

// Files and the preview are written in blocks: their bytes wait here, by
// stream number, until this many are held, the job is finished or the
// device closed. Printer ports are written as they print.
constexpr size_t kWriteBehindBytes = 32768;
std::vector<std::string> g_pending;

std::string* PendingOf(const DeviceContext* ctx) {
  const uint8_t kind = ctx->kind;
  if (kind == kKindDrawn || !(kind & (kDevStream | kDevScreen)) || (kind & kDevPort)) {
    return nullptr;
  }
  if (ctx->handle < kStreamFirstFile || ctx->handle >= kStreamCount) return nullptr;
  if (g_pending.size() < kStreamCount) g_pending.resize(kStreamCount);
  return &g_pending[ctx->handle];
}

// Writes held bytes to stream n, at its end, and hands them to the system;
// false when the file took fewer. The bytes are gone either way.
bool WriteOut(uint16_t n, std::string* bytes) {
  bool ok = true;
  for (size_t at = 0; ok && at < bytes->size();) {
    const uint16_t len = static_cast<uint16_t>(std::min<size_t>(bytes->size() - at, 0xFFFF));
    ok = StreamWriteText(n, kStreamHere, StrMake(bytes->data() + at, len)) == len;
    at += len;
  }
  if (ok && !bytes->empty()) ok = StreamFlush(n, false) == 0;
  bytes->clear();
  return ok;
}

Status Fail(Status code, StrDesc detail) {
  ErrSet(1, kModDevices, code, 0);
  return ErrDetail(code, detail, false);
}

// Keeps the first failure in the context and returns this one.
Status Keep(DeviceContext* ctx, Status st) {
  if (st != 0 && ctx->status == 0) ctx->status = st;
  return st;
}

bool PrintToFileMode() {
  return OptionPosition(kOptMode, Lit(kModeNames)) == 2;
}

}  // namespace

uint8_t DeviceKindOfName(StrDesc name) {
  if (name.len == 0 || StrEq(ListItem(name, ' ', 1), "CON")) return kKindScreen;
  uint16_t base = name.len;
  while (base > 0 && name.ptr[base - 1] >= '0' && name.ptr[base - 1] <= '9')
    --base;
  if (ListFind(Lit(kPortBases), StrSub(name, 0, base), ',') != 0) return kKindPort;
  if (name.len >= 5 && std::memcmp(name.ptr, "COM", 3) == 0 && name.ptr[4] == ':') {
    return PrintToFileMode() ? kKindSerialFile : kKindSerial;
  }
  TempMarkValue mark = TempMark();
  bool pdf = StrEq(StrCase(PathPart(name, kPathExt), 1), "PDF");
  TempRelease(mark);
  return pdf ? kKindPdf : kKindFile;
}

namespace {

// The path a stream kind opens: under MODE=PRNTOFILE the stand-in file for
// every port; else a printer port's variable (LPT1$), the stand-in for the
// local printer names, or the name itself. Pushed; *replaced tells whether
// it is the stand-in.
StrDesc TargetOf(uint8_t kind, StrDesc name, bool* replaced) {
  *replaced = true;
  if ((kind & kDevOem) && PrintToFileMode()) return StrCopy(Lit(kUnixPrinterFile));
  TempMarkValue mark = TempMark();
  if ((kind & kDevPort) && ReadVariable(StrConcat(name, Lit("$"))) == 0) {
    StrDesc value = StrTrim(TempTop(), 3);
    if (value.len > 0) {
      *replaced = false;
      return TempKeep(mark, value);
    }
  }
  TempRelease(mark);
  if ((kind & kDevPort) && ListFind(Lit(kLocalPrinterNames), name, ',') != 0) {
    return StrCopy(Lit(kUnixPrinterFile));
  }
  *replaced = false;
  return StrCopy(name);
}

// A plain file is rewritten, except log and out files and anything that is
// not a regular file (a device or a pipe must never be removed).
void RemoveForRewrite(StrDesc path) {
  TempMarkValue mark = TempMark();
  StrDesc ext = StrCase(PathPart(path, kPathExt), 0);
  bool keep = StrEq(ext, "log") || StrEq(ext, "out");
  TempRelease(mark);
  if (keep) return;
  FsEntry entry;
  if (FsStat(StrView(path), &entry) != FsResult::kOk) return;
  if (entry.folder || entry.system) return;
  FsRemove(StrView(path));
}

// Writes bytes as they are, by kind.
Status WriteRaw(DeviceContext* ctx, StrDesc bytes) {
  Status st = StrCheck(bytes);
  if (st != 0) return st;
  uint8_t kind = ctx->kind;
  if (kind == kKindDrawn) return GdiprnWrite(bytes);
  if (kind & kDevPdf) return Fail(kStFeatureRemoved, Lit("Pdf_DevPrint"));
  if (kind & kDevRaw) return RawprnWrite(bytes);
  if (kind & kDevSerial) {
    uint64_t start = ClockMonotonicMs();
    st = SerialWrite(ctx->handle, bytes);
    if (st == 0 && ClockMonotonicMs() - start > kSerialWriteLimitMs) {
      st = Fail(kStDeviceTimeout, ctx->name);
    }
    return st;
  }
  if (kind & (kDevStream | kDevScreen)) {
    if (bytes.len == 0) return 0;
    if (std::string* pending = PendingOf(ctx)) {
      pending->append(bytes.ptr, bytes.len);
      if (pending->size() < kWriteBehindBytes) return 0;
      return WriteOut(ctx->handle, pending) ? 0 : Fail(kStWrite, ctx->name);
    }
    if (StreamWriteText(ctx->handle, kStreamHere, bytes) != bytes.len) {
      return Fail(kStWrite, ctx->name);
    }
    // A port is a printer: let each piece go out as it is printed.
    if ((kind & kDevPort) && StreamFlush(ctx->handle, false) != 0) {
      return Fail(kStWrite, ctx->name);
    }
    return 0;
  }
  return Fail(kStFileNotInit, Lit("DevicePrint"));
}

// The reset sequences of a port: items 1, 3, 5, 7, 9, each written raw.
Status SendResets(DeviceContext* ctx) {
  Status first = 0;
  for (uint16_t item = 1; item <= 9; item += 2) {
    TempMarkValue mark = TempMark();
    StrDesc seq = DeviceSequence(item, ctx->port_number);
    Status st = seq.len > 0 ? WriteRaw(ctx, seq) : 0;
    TempRelease(mark);
    if (first == 0) first = st;
  }
  return first;
}

void NewLine(DeviceContext* ctx) {
  ++ctx->row;
  ctx->column = 1;
  if (ctx->page_length != 0 && ctx->row > ctx->page_length) {
    ++ctx->page;
    ctx->row = 1;
  }
}

// Advances the counters over untranslated text.
void Count(DeviceContext* ctx, StrDesc text) {
  for (uint16_t i = 0; i < text.len; ++i) {
    if (text.ptr[i] == '\r' && i + 1 < text.len && text.ptr[i + 1] == '\n') {
      NewLine(ctx);
      ++i;
      continue;
    }
    if (ctx->width != 0 && ctx->column > ctx->width) NewLine(ctx);
    ++ctx->column;
  }
}

// Translates, writes and counts one piece that needs no split.
Status PrintPiece(DeviceContext* ctx, StrDesc piece) {
  TempMarkValue mark = TempMark();
  Status st = WriteRaw(ctx, DeviceTranslate(ctx->kind, ctx->port_number, piece));
  TempRelease(mark);
  if (st != 0) return st;
  Count(ctx, piece);
  DeviceSyncVars(ctx, false);
  if (ctx->width != 0 && ctx->column > ctx->width) {
    st = WriteRaw(ctx, Lit("\r\n"));
    if (st != 0) return st;
    NewLine(ctx);
    DeviceSyncVars(ctx, false);
  }
  return 0;
}

// Opens the stream of a stream kind. 0 or the failure.
Status OpenStream(DeviceContext* ctx, StrDesc name) {
  TempMarkValue mark = TempMark();
  bool replaced = false;
  StrDesc target = TargetOf(ctx->kind, name, &replaced);
  if ((ctx->kind & 0x3F) == kDevStream && !replaced) RemoveForRewrite(target);
  uint16_t n = StreamOpen(target, kStreamUpdate | kStreamQuiet);
  Status st = 0;
  if (n < kStreamCount) {
    ctx->handle = n;
    if (std::string* pending = PendingOf(ctx)) pending->clear();
  } else {
    st = Fail(n == kStreamFail ? Status{kStFileNotFound} : n, target);
  }
  TempRelease(mark);
  return st;
}

Status OpenScreen(DeviceContext* ctx) {
  TempMarkValue mark = TempMark();
  StrDesc path = TempFilePath(Lit(""));
  Status st = StrCheck(path);
  uint16_t n = st == 0 ? StreamOpen(path, kStreamWrite | kStreamQuiet) : kStreamFail;
  if (n < kStreamCount) {
    ctx->handle = n;
    if (std::string* pending = PendingOf(ctx)) pending->clear();
    g_screen_files.push_back(ScreenFile{ctx->name.ptr, std::string(path.ptr, path.len)});
  } else {
    st = Fail(kStDiskIo, st == 0 ? path : Lit("TempFilePath"));
  }
  TempRelease(mark);
  return st;
}

Status OpenSerial(DeviceContext* ctx, StrDesc name) {
  uint16_t port = SerialOpen(name, false);
  if (port < kSerialSlots) {
    ctx->handle = port;
    return 0;
  }
  // SerialOpen records its own detail for a port that cannot be opened; a
  // busy table or settings it cannot use are told here.
  if (port == kStDeviceTimeout) return port;
  return Fail(kStDeviceTimeout, name);
}

// "WINPRN", also with "/LANDSCAPE" after it.
bool IsDrawnPrinterName(StrDesc name) {
  TempMarkValue mark = TempMark();
  bool drawn = StrEq(StrTrim(StrReplace(name, Lit("/LANDSCAPE"), Lit(""), 1), 3), "WINPRN");
  TempRelease(mark);
  return drawn;
}

Status KeepName(DeviceContext* ctx, StrDesc name) {
  char* block = static_cast<char*>(MemAlloc(kOwnerDevices, name.len));
  if (block == nullptr) return Fail(kStOutOfMemory, name);
  std::memcpy(block, name.ptr, name.len);
  ctx->name = StrMake(block, name.len);
  return 0;
}

// Releases whatever an open context holds, without writing.
Status Release(DeviceContext* ctx) {
  Status st = 0;
  uint8_t kind = ctx->kind;
  if (kind == kKindDrawn) {
    st = GdiprnClose();
  } else if (kind & kDevRaw) {
    st = RawprnClose();
  } else if (kind & kDevSerial) {
    SerialClose(ctx->handle);
  } else if ((kind & (kDevStream | kDevScreen)) && ctx->handle >= kStreamFirstFile &&
             ctx->handle < kStreamCount) {
    std::string* pending = PendingOf(ctx);
    if (pending != nullptr && !WriteOut(ctx->handle, pending)) st = Fail(kStWrite, ctx->name);
    if (StreamFlush(ctx->handle, false) != 0 && st == 0) st = Fail(kStWrite, ctx->name);
    StreamClose(ctx->handle);
  }
  if (kind & kDevScreen) ForgetScreenFile(ctx);
  return st;
}

}  // namespace

DeviceContext DeviceOpen(StrDesc text) {
  DeviceContext ctx;
  Status st = StrCheck(text);
  if (st != 0) {
    ctx.status = st;
    DeviceSyncVars(&ctx, false);
    return ctx;
  }
  TempMarkValue mark = TempMark();
  uint16_t cut = text.len;
  for (const char* option : {"/LP", "/WD", "/ST", "/VW"}) {
    uint16_t at = StrFind(text, Lit(option), 1);
    if (at < cut) cut = at;
  }
  StrDesc name = StrTrim(StrSub(text, 0, cut), 3);
  StrDesc options = StrSub(text, cut, 0xFFFF);
  if (name.len == 0) name = Lit("CON");

  uint8_t kind = DeviceKindOfName(name);
  ctx.port_number = (kind & kDevPort) ? ListFind(Lit(kPortNumbers), name, ',') : 0;
  st = DeviceTableLoad();

  auto option = [&](const char* key, int16_t fallback) -> int16_t {
    uint32_t found = KvFind(options, Lit(key), 0);
    if ((found & 0xFFFF) == kNotFound) return fallback;
    return StrToInt(KvGet(options, Lit(key), 0));
  };
  ctx.page_length =
      static_cast<uint16_t>(option("LP", DeviceDefault(kItemPageLength, ctx.port_number)));
  ctx.width = static_cast<uint16_t>(option("WD", DeviceDefault(kItemWidth, ctx.port_number)));
  ctx.line_step = static_cast<uint8_t>(option("ST", 1));
  StrDesc view = KvGet(options, Lit("VW"), 0);
  ctx.view =
      view.len > 0 && StrFindChar(ListItem(MsgGet("0011"), ',', 1), view.ptr[0], 1) != kNotFound
          ? 1
          : 0;

  if (st == 0 && TestBits(kSysSysCompat, 0x80)) {
    if (IsDrawnPrinterName(name)) {
      kind = kKindDrawn;
    } else if ((kind & kDevStream) && !(kind & kDevSerial)) {
      bool replaced = false;
      if (PrinterExists(TargetOf(kind, name, &replaced)) == 0 && !replaced) {
        kind = static_cast<uint8_t>((kind & ~kDevStream) | kDevRaw);
      }
    }
  }
  ctx.kind = kind;

  // The name is kept first, so the open below has nothing to undo for it.
  if (st == 0) st = KeepName(&ctx, name);
  if (st == 0) {
    if (kind == kKindDrawn) {
      // "/LANDSCAPE" asks for landscape pages, wherever it stands in the text.
      st = GdiprnOpen(text, DynGet(0, 3));
    } else if (kind & kDevStream) {
      st = OpenStream(&ctx, name);
      if (st == 0) st = SendResets(&ctx);
    } else if (kind & kDevScreen) {
      st = OpenScreen(&ctx);
    } else if (kind & kDevSerial) {
      st = OpenSerial(&ctx, name);
    } else if (kind & kDevPdf) {
      st = Fail(kStFeatureRemoved, Lit("Pdf_DevInit"));
    } else if (kind & kDevRaw) {
      bool replaced = false;
      st = RawprnOpen(TargetOf(kind, name, &replaced), DynGet(0, 3));
    }
  }
  if (st != 0) {
    // Nothing stays open after a failed open: only a stream whose reset
    // sequences failed is open at this point.
    if ((kind & kDevStream) && ctx.handle >= kStreamFirstFile) Release(&ctx);
    if (ctx.name.ptr) MemFree(kOwnerDevices, ctx.name.ptr);
    ctx.name = StrDesc{};
    ctx.handle = 0;
    ctx.kind = 0;
    ctx.status = st;
  }
  TempRelease(mark);
  DeviceSyncVars(&ctx, false);
  return ctx;
}

Status DevicePrint(DeviceContext* ctx, StrDesc text) {
  Status st = StrCheck(text);
  if (st != 0) return st;
  if (ctx == nullptr || ctx->kind == 0) return Fail(kStFileNotInit, Lit("DevicePrint"));
  Status result = 0;
  StrDesc rest = text;
  for (;;) {
    // A width narrowed past the column (a program may change it between
    // lines) ends the line before any text, as the counting does.
    if (ctx->width != 0 && ctx->column > ctx->width && rest.len > 0 &&
        !(rest.len >= 2 && rest.ptr[0] == '\r' && rest.ptr[1] == '\n')) {
      st = WriteRaw(ctx, Lit("\r\n"));
      if (st != 0) {
        result = st;
        break;
      }
      NewLine(ctx);
      DeviceSyncVars(ctx, false);
    }
    // The text up to the end of the first of its lines that reaches past
    // the width goes out in one piece, cut where the width ends; the rest is
    // printed in turn from the next line. Every line is looked at, and the
    // last column is filled too, so what is written breaks where the
    // counters do.
    const uint32_t width = ctx->width;
    uint32_t cut = 0;
    if (width != 0) {
      uint32_t col = ctx->column;
      uint32_t at = 0;
      for (;;) {
        const uint16_t end = StrFind(rest, Lit("\r\n"), 1, static_cast<uint16_t>(at));
        const uint32_t segment = (end == kNotFound ? rest.len : end) - at;
        if (col <= width && width + 1 < col + segment) {
          cut = at + width - col + 1;
          break;
        }
        if (end == kNotFound) break;
        at = end + 2u;
        col = 1;
      }
    }
    if (cut == 0) {
      st = PrintPiece(ctx, rest);
      if (result == 0) result = st;
      break;
    }
    st = PrintPiece(ctx, StrSub(rest, 0, static_cast<uint16_t>(cut)));
    if (result == 0) result = st;
    rest = StrSub(rest, static_cast<int32_t>(cut), 0xFFFF);
  }
  return Keep(ctx, result);
}

Status DeviceMoveTo(DeviceContext* ctx, uint16_t row, uint16_t col) {
  if (ctx == nullptr || ctx->kind == 0) return Fail(kStFileNotInit, Lit("DeviceMoveTo"));
  if (ctx->width != 0 && col > ctx->width) {
    row = static_cast<uint16_t>(ctx->row + 1);
    col = static_cast<uint16_t>(col - ctx->width);
  }
  if (col == 0) return 0;
  if (row == 0) row = ctx->row;
  // A row past the page length is a row of a later page.
  uint16_t pages_ahead = 0;
  if (ctx->page_length != 0 && row > ctx->page_length) {
    pages_ahead = static_cast<uint16_t>((row - 1) / ctx->page_length);
    row = static_cast<uint16_t>((row - 1) % ctx->page_length + 1);
  }
  const uint16_t target_page = static_cast<uint16_t>(ctx->page + pages_ahead);
  for (;;) {
    uint16_t pages_left = static_cast<uint16_t>(target_page - ctx->page);
    bool line_end = col < ctx->column ||
                    (ctx->page_length != 0 &&
                     (ctx->row != row || (pages_left != 0 && pages_left <= pages_ahead))) ||
                    (ctx->page_length == 0 && ctx->row < row);
    if (!line_end) break;
    // Counters move only on success, so a failure must end the loop.
    Status st = DevicePrint(ctx, Lit("\r\n"));
    if (st != 0) return st;
  }
  if (col > ctx->column) {
    TempMarkValue mark = TempMark();
    Status st = DevicePrint(ctx, StrRepeat(Lit(" "), static_cast<uint16_t>(col - ctx->column)));
    TempRelease(mark);
    if (st != 0) return st;
  }
  return 0;
}

Status DeviceFlush(DeviceContext* ctx) {
  if (ctx == nullptr || ctx->kind == 0) return Fail(kStFileNotInit, Lit("DeviceFlush"));
  std::string* pending = PendingOf(ctx);
  if (pending == nullptr || pending->empty()) return 0;
  return Keep(ctx, WriteOut(ctx->handle, pending) ? 0 : Fail(kStWrite, ctx->name));
}

Status DeviceFinish(DeviceContext* ctx) {
  if (ctx == nullptr || ctx->kind == 0) return Fail(kStFileNotInit, Lit("DeviceFinish"));
  Status st = 0;
  if (ctx->kind & kDevOem) {
    TempMarkValue mark = TempMark();
    StrDesc seq = DeviceSequence(kItemEndCondensed, ctx->port_number);
    if (seq.len > 0) st = WriteRaw(ctx, seq);
    TempRelease(mark);
  }
  // What the job printed is all in its file before anyone reads it.
  if (st == 0) st = DeviceFlush(ctx);
  if (st == 0 && (ctx->kind & kDevScreen)) {
    st = PreviewShow(ctx);
  } else if (st == 0 && (ctx->kind & kDevStream) && !(ctx->kind & kDevPort) && ctx->view) {
    st = Fail(kStFeatureRemoved, Lit("ProcessChild"));
  }
  return Keep(ctx, st);
}

Status DeviceClose(DeviceContext* ctx) {
  if (ctx == nullptr || ctx->kind == 0) return 0;
  Status st = 0;
  if (ctx->status != 0 && (ctx->kind == kKindDrawn || (ctx->kind & kDevRaw))) {
    // A job that failed half-way is dropped: nothing of it reaches the printer.
    if (ctx->kind == kKindDrawn) {
      GdiprnAbandon();
    } else {
      RawprnAbandon();
    }
  } else {
    st = SendResets(ctx);
    Status closed = Release(ctx);
    if (st == 0) st = closed;
  }
  if (ctx->name.ptr) MemFree(kOwnerDevices, ctx->name.ptr);
  ctx->name = StrDesc{};
  ctx->kind = 0;
  ctx->handle = 0;
  return Keep(ctx, st);
}

void DeviceSyncVars(DeviceContext* ctx, bool read_back) {
  if (ctx == nullptr) return;
  if (read_back) {
    int16_t height = IntegerVar(kSysDevHig);
    int16_t width = IntegerVar(kSysDevWid);
    ctx->page_length = static_cast<uint16_t>(height < 0 ? 0 : height);
    ctx->width = static_cast<uint16_t>(width < 0 ? 0 : width);
  }
  SetIntegerVar(kSysDevHig, static_cast<int16_t>(ctx->page_length));
  SetIntegerVar(kSysDevWid, static_cast<int16_t>(ctx->width));
  SetIntegerVar(kSysDevLin, static_cast<int16_t>(ctx->row));
  SetIntegerVar(kSysDevPos, static_cast<int16_t>(ctx->column));
  SetIntegerVar(kSysDevPag, static_cast<int16_t>(ctx->page));
}

StrDesc DeviceScreenFile(const DeviceContext* ctx) {
  const std::string* path = ctx ? ScreenFileOf(ctx) : nullptr;
  return StrCopy(path ? Lit(*path) : Lit(""));
}

void DevicesShutdown() {
  // A device left open still gets what it printed.
  for (size_t n = 0; n < g_pending.size(); ++n)
    if (!g_pending[n].empty()) WriteOut(static_cast<uint16_t>(n), &g_pending[n]);
  g_pending.clear();
  SerialCloseAll();
  RawprnAbandon();
  GdiprnAbandon();
  PrintShutdown();
  for (const ScreenFile& f : g_screen_files)
    FsRemove(f.path);
  g_screen_files.clear();
  DeviceTableForget();
}
