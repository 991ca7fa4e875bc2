/*
 * Turns command texts into mode numbers by their position in kModeList and passes them to the
 * dispatcher slot, which DefaultDispatch fills when it is empty. DefaultDispatch hands the modes
 * it knows to the handlers set in g_modes. AppMain runs the start-up steps in order and stops at
 * the first failure. It then runs the start command or the RUN option and, while a window is open,
 * the message loop, and ends with the exit callback and shutdown. RuntimeStart repeats the first
 * steps for tools, without windows.
 */
#include "shell/startup.h"

#include "core/dyn_strings.h"
#include "core/hook_table.h"
#include "core/mem_pool.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "language/variables.h"
#include "output/serial_port.h"
#include "platform/process.h"
#include "platform/ui.h"
#include "screens/def_file.h"
#include "shell/cmdline.h"
#include "shell/environment.h"
#include "shell/folders_setup.h"
#include "shell/window_stack.h"
#include "storage/folders.h"

// The 1-based position of each name is its ModeNumber. An unknown name matches no position, and
// ListFind then gives 0.
const char kModeList[] =
    "Menu,Accept,AcceptRun,MantAux,MantMain,MantAuto,MantMovs,LnManMain,LnNavMain,PrcExec,"
    "Report,Reorg,Copy,FileTrans,Help,Perform,FontSet,WizzSelect,ExpEval";

namespace {

AppDispatcherFn g_dispatcher = nullptr;
// Indexed directly by mode number, so only slots 1 to 19 are reached by listed modes. Out-of-range
// numbers are ignored when setting and give null when reading.
ModeHandlerFn g_modes[20] = {};
int g_instance = 0;

// Records message "0031" as the error detail.
Status UndefinedMode() {
  ErrDetail(163, MsgGet("0031"), false);
  return 163;
}

Status CallModeHandler(uint16_t mode, StrDesc arguments) {
  if (mode >= 20 || !g_modes[mode]) return UndefinedMode();
  return g_modes[mode](arguments);
}

// Message boxes through the platform UI, owned by the top window.
MsgButton PlatformBox(StrDesc text, StrDesc caption, int kind) {
  // Kinds not handled here get an OK button and no icon.
  UiMsgBoxButtons buttons = UiMsgBoxButtons::kOk;
  UiMsgBoxIcon icon = UiMsgBoxIcon::kNone;
  switch (kind) {
    case kMsgOkInfo:
      icon = UiMsgBoxIcon::kInfo;
      break;
    case kMsgOkWarning:
      icon = UiMsgBoxIcon::kWarning;
      break;
    case kMsgOkCancelInfo:
      buttons = UiMsgBoxButtons::kOkCancel;
      icon = UiMsgBoxIcon::kInfo;
      break;
    case kMsgOkError:
      icon = UiMsgBoxIcon::kError;
      break;
    case kMsgRetryCancelError:
      buttons = UiMsgBoxButtons::kRetryCancel;
      icon = UiMsgBoxIcon::kError;
      break;
    case kMsgYesNoInfo:
      buttons = UiMsgBoxButtons::kYesNo;
      icon = UiMsgBoxIcon::kInfo;
      break;
    case kMsgYesNoCancelInfo:
      buttons = UiMsgBoxButtons::kYesNoCancel;
      icon = UiMsgBoxIcon::kInfo;
      break;
    default:
      break;
  }
  switch (UiMessageBox(WindowTop(), StrView(text), StrView(caption), buttons, icon)) {
    case UiAnswer::kOk:
      return kMsgOk;
    case UiAnswer::kCancel:
      return kMsgCancel;
    case UiAnswer::kRetry:
      return kMsgRetry;
    case UiAnswer::kYes:
      return kMsgYes;
    case UiAnswer::kNo:
      return kMsgNo;
    // Any answer not mapped above becomes kMsgFailed.
    default:
      return kMsgFailed;
  }
}

void DiscardWhenNoWindow() {
  if (WindowCount() == 0) UiDiscardMessages();
}

// A status above 121 is shown before start-up gives up.
Status StartFailure(Status st) {
  // Statuses of 121 and below are returned without being shown.
  if (st > 121) ErrShow(st);
  return st;
}

// The start command when the entry point gives none: APSTART, else "\MENU"
// with the application prefix; it must name a menu or parameter definition
// in the definitions folder.
StrDesc ChooseStartCommand(StrDesc given) {
  // A valid, non-empty given command is used as it is.
  if (StrCheck(given) == 0 && given.len > 0) return StrCopy(given);
  TempMarkValue mark = TempMark();
  StrDesc command = OptionValue(3);
  if (command.len == 0) {
    // With no APSTART option, the command is built from "\MENU" and the first two characters of
    // DynGet(0, 2).
    StrDesc prefix = StrSub(DynGet(0, 2), 0, 2);
    command = StrReplace(Lit("\\MENU"), Lit("\\"), prefix, 1);
  }
  // Only the definitions folder counts: not the working folder, and a
  // folder name holding a comma is still one folder.
  StrDesc name = ListItem(command, ',', 1);
  bool found = false;
  // Either a kDefPmt or a kDefPpn definition is enough. When neither exists, the empty text is
  // returned, so RunStartCommand then depends on the RUN option alone.
  for (uint16_t kind : {kDefPmt, kDefPpn}) {
    StrDesc file = DefPath(name, kind);
    if (file.len > 0 && FindFileInFolders(Lit(""), file).len > 0) found = true;
  }
  return TempKeep(mark, found ? command : Lit(""));
}

Status RunStartCommand(StrDesc start) {
  TempMarkValue mark = TempMark();
  StrDesc run = StrCopy(OptionValue(12));
  Status st;
  // The RUN option (12) takes precedence over the start command and sets bit 8 of kSysScrStat
  // before it runs. When neither is present, the result is 163.
  if (start.len == 0 && run.len == 0) {
    st = 163;
  } else if (run.len == 0) {
    st = CallModeHandler(kModeMenu, start);
  } else {
    SetBits(kSysScrStat, 8, true);
    st = RunCommand(run);
  }
  // Every failure is shown here, so AppMain only returns it.
  if (st != 0) ErrShow(st);
  TempRelease(mark);
  return st;
}

}  // namespace

void SetAppDispatcher(AppDispatcherFn dispatcher) {
  g_dispatcher = dispatcher;
}

void InstallPlatformMessageBoxes() {
  SetMsgBoxHandler(PlatformBox);
  SetMsgDiscardPending(DiscardWhenNoWindow);
}

void SetModeHandler(uint16_t mode, ModeHandlerFn handler) {
  if (mode < 20) g_modes[mode] = handler;
}

ModeHandlerFn GetModeHandler(uint16_t mode) {
  return mode < 20 ? g_modes[mode] : nullptr;
}

int AppInstance() {
  return g_instance;
}

Status RunCommand(StrDesc command) {
  Status st = StrCheck(command);
  if (st != 0) return st;
  TempMarkValue mark = TempMark();
  // For example "Report,VENTAS" has no blank, so its mode is "Report", number 11, its code is 11
  // << 16 = 720896, and its arguments are "VENTAS".
  char sep = StrFindChar(command, ' ', 1) != kNotFound ? ' ' : ',';
  StrDesc mode = ListItem(command, sep, 1);
  uint16_t number = ListFind(Lit(kModeList), mode, ',');
  uint32_t code = 163;
  StrDesc arguments = Lit("");
  if (number != 0) {
    code = uint32_t{number} << 16;
    // The arguments are what follows the mode name and one separator.
    arguments = StrCopy(StrSub(command, static_cast<int32_t>(mode.len) + 1, 0xFFFF));
  }
  // An empty slot is filled with DefaultDispatch and keeps it. An unknown mode's code 163 shifts
  // down to mode 0 and reaches UndefinedMode.
  if (!g_dispatcher) g_dispatcher = DefaultDispatch;
  st = g_dispatcher(code, arguments);
  TempRelease(mark);
  return st;
}

Status DefaultDispatch(uint32_t dispatch_code, StrDesc arguments) {
  uint16_t mode = static_cast<uint16_t>(dispatch_code >> 16);
  switch (mode) {
    case kModeMenu:
    case kModeAcceptRun:
    case kModeReport:
    case kModeReorg:
      return CallModeHandler(mode, arguments);
    case kModePrcExec:
    case kModeCopy:
    case kModeFileTrans:
    case kModeFontSet:
      // These modes answer 0 without doing anything.
      return 0;
    case kModeHelp:
      // Help answers 0 whatever the help page did, once help exists.
      if (!g_modes[kModeHelp]) return UndefinedMode();
      g_modes[kModeHelp](arguments);
      return 0;
    default:
      return UndefinedMode();
  }
}

Status RuntimeStart(StrDesc command_line, StrDesc application_code, StrDesc title, uint8_t flags) {
  Status st = RuntimeCoreUp();
  if (st == 0) st = CmdlineStore(command_line);
  if (st == 0) st = RuntimeIdentify(application_code, title);
  if (st == 0 && (flags & kStartLoadEnvironment)) st = RuntimeLoadEnvironment(flags);
  if (st == 0) {
    // Errors and their detail are cleared only after every step has succeeded.
    ErrDetailClear();
    ErrClear();
  }
  return st;
}

Status RuntimeStop() {
  return RuntimeShutdown();
}

Status AppMain(int instance, StrDesc command_line, StrDesc application_code, StrDesc title,
               StrDesc start_command, uint8_t start_flags, AppCallbackFn callback) {
  g_instance = instance;
  // Installed before the first step, so start-up failures are shown through the UI.
  if (UiIsUp()) InstallPlatformMessageBoxes();
  Status st = RuntimeCoreUp();
  if (st != 0) return StartFailure(st);
  st = CmdlineStore(command_line);
  if (st != 0) return StartFailure(st);
  // The first callback code is start flags x 16 + 1; for example, flags 2 give 33.
  st = callback ? callback(uint32_t{start_flags} * 16 + 1) : 0;
  if (st != 0) return StartFailure(st);
  st = RuntimeIdentify(application_code, title);
  if (st != 0) return StartFailure(st);

  bool load = (start_flags & kStartLoadEnvironment) != 0;
  // The environment is also loaded when DynGet(0, 2) differs from a valid application code.
  if ((start_flags & kStartLoadWhenRenamed) && StrCheck(application_code) == 0 &&
      !StrEq(DynGet(0, 2), StrView(application_code))) {
    load = true;
  }
  if (load) {
    st = RuntimeLoadEnvironment(start_flags);
  }
  if (st == 0) st = RuntimeLoadFonts();
  // A 156 from the environment or the font load still reaches the second callback, and its answer,
  // or 0 without a callback, replaces the 156.
  if (st == 0 || st == 156) st = callback ? callback(uint32_t{start_flags} * 16 + 2) : 0;
  if (st == 0) {
    ErrDetailClear();
    ErrClear();
  }
  if (st != 0) return StartFailure(st);

  TempMarkValue mark = TempMark();
  StrDesc start = ChooseStartCommand(start_command);
  Status r = RunStartCommand(start);
  TempRelease(mark);
  // The message loop runs only after a successful start command that left a window open.
  if (r == 0 && WindowCount() > 0) {
    // A serial scanner is watched from the start, on the start menu; one
    // that cannot be started is said and the program goes on without it.
    Status scanner = ScannerStartFromDefinition(WindowTop());
    if (scanner != 0) ErrShow(scanner);
    MessageLoop(0);
  }

  // The exit callback and the shutdown run even after the start command failed.
  Status c = callback ? callback(3) : 0;
  Status d = RuntimeShutdown();
  // The start command's failure comes first, then the callback's, then the shutdown's. Statuses
  // below 128 count as success; for example, r = 163 gives 163 and r = 0, c = 0, d = 5 gives 0.
  Status exit_status = r != 0 ? r : (c != 0 ? c : d);
  return exit_status < 128 ? 0 : exit_status;
}
