/*
 * Handles help for the runtime: HelpInstall registers HelpMode as the help-mode handler and
 * HelpTopic as the topic handler. Help mode shows the about box when it gets non-blank arguments,
 * and otherwise opens an index.html page with the platform's document opener. A topic is read from
 * a text .HLP file that HelpFindFile looks for as named, then in the definitions and help folders.
 * Every function takes a temporary-stack mark and releases it, or keeps only its result, before
 * returning.
 */
#include "shell/help.h"

#include <string>

#include "core/dyn_strings.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "screens/def_file.h"
#include "screens/def_lines.h"
#include "screens/masks.h"
#include "screens/navigation.h"
#include "shell/cmdline.h"
#include "shell/startup.h"
#include "storage/folders.h"

const char kQuillonVersion[] = "1.0";

namespace {

// Row 0 of DynStrings is read as settings: item 2 gives the application code (its first two
// characters are the prefix), 3 the title, 5 and 7 folders, and 11 a comma list whose third entry
// is the user.
constexpr uint16_t kSettings = 0;
constexpr uint16_t kItemDefinitions = 5;
constexpr uint16_t kItemHelpFolder = 7;

// QOHELP.HLP for the application prefix QO. Pushed.
StrDesc DefaultHelpName() {
  return StrFormat(384, "%sHELP.HLP", StrCstr(StrSub(DynGet(kSettings, 2), 0, 2)));
}

// The first of name as given, then name in the definitions folder, then in
// the help folder. Each folder is one folder, commas and all.
StrDesc FindInHelpFolders(StrDesc name) {
  TempMarkValue mark = TempMark();
  StrDesc found = FindFileInFolders(Lit(""), name);
  for (uint16_t item : {kItemDefinitions, kItemHelpFolder}) {
    // The search stops at the first hit or the first error, and an error then becomes an empty
    // result, so callers see either a path or "".
    if (found.len > 0 || StrIsError(found)) break;
    StrDesc folder = StrCopy(DynGet(kSettings, item));
    if (folder.len > 0) found = FindFileInFolders(Lit(""), PathJoin(folder, name));
  }
  if (StrIsError(found)) found = Lit("");
  return TempKeep(mark, found);
}

// How a help line starts: a topic number of two digits (topics up to 100)
// or four (above 100), a blank in place of a digit reading as 0, then a
// blank or the end of the line.
enum class HelpLine { kBlank, kTwoDigits, kFourDigits, kMalformed };

// True when the first `width` characters are digits or blanks with at least one digit, followed by
// a blank or the end: " 7 Intro" passes for width 2.
bool ClassField(StrDesc line, uint16_t width) {
  if (line.len < width) return false;
  bool digit = false;
  for (uint16_t i = 0; i < width; ++i) {
    const char c = line.ptr[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != ' ') {
      return false;
    }
  }
  return digit && (line.len == width || line.ptr[width] == ' ');
}

HelpLine Classify(StrDesc line) {
  // Two digits are tried first; "1234 x" fails width 2 because its third character is not a blank,
  // so it classifies as four digits.
  if (ClassField(line, 2)) return HelpLine::kTwoDigits;
  if (ClassField(line, 4)) return HelpLine::kFourDigits;
  for (uint16_t i = 0; i < line.len; ++i) {
    if (line.ptr[i] != ' ' && line.ptr[i] != '\t') return HelpLine::kMalformed;
  }
  return HelpLine::kBlank;
}

int ClassValue(StrDesc line, uint16_t width) {
  int value = 0;
  for (uint16_t i = 0; i < width; ++i) {
    const char c = line.ptr[i];
    // A blank reads as 0: "01 5" at width 4 gives 0, 1, 10, 105, so topic 105.
    value = value * 10 + (c == ' ' ? 0 : c - '0');
  }
  return value;
}

Status Failure(Status code, const std::string& detail) {
  ErrSet(1, kModScreens, code, 0);
  return ErrDetail(code, Lit(detail), false);
}

// The lines of topic n of the file at path, title first. 0; 164 when the
// file cannot be read; 163 for a malformed line anywhere in the file.
Status ReadTopic(StrDesc path, int n, std::string* title, std::string* text) {
  DefLineReader reader;
  if (!DefLinesOpen(&reader, path, kLayoutWhole, 0)) {
    return Failure(kStFileNotFound, std::string(StrView(path)));
  }
  // Topics above 100 match only four-digit lines, and other topics only two-digit lines, even when
  // the values agree.
  const bool four = n > 100;
  const uint16_t width = four ? 4 : 2;
  bool have_title = false;
  Status st = 0;
  StrDesc line;
  TempMarkValue mark = TempMark();
  // The loop stops at the first failure, but it reads on past the wanted topic to its end
  // otherwise.
  while (st == 0 && DefLinesNext(&reader, &line)) {
    const HelpLine kind = Classify(line);
    if (kind == HelpLine::kMalformed) {
      st = Failure(kStData, std::string(StrView(path)) + " line " +
                                std::to_string(reader.line_number) +
                                ": a help line starts with its topic number, two digits (topics"
                                " up to 100) or four, and a blank");
    } else if (kind == (four ? HelpLine::kFourDigits : HelpLine::kTwoDigits) &&
               ClassValue(line, width) == n) {
      // The text after the number and its blank: "12 Hello" gives "Hello", and "12" alone gives an
      // empty part.
      std::string_view part =
          line.len > width + 1 ? StrView(line).substr(width + 1) : std::string_view();
      // The first matching line becomes the title, even when its part is empty.
      if (!have_title) {
        *title = part;
        have_title = true;
      } else if (!part.empty()) {
        // Lines are joined with CR LF only between two non-empty parts.
        if (!text->empty()) *text += "\r\n";
        *text += part;
      }
    }
    // Each line's temporaries are released here; what is kept has already been copied into the
    // std::strings.
    TempRelease(mark);
  }
  DefLinesClose(&reader);
  if (st == 0 && !have_title) {
    st = Failure(kStFileNotFound,
                 std::string(StrView(path)) + ": no help topic " + std::to_string(n));
  }
  return st;
}

// The box shown when the index page cannot be shown.
void IndexBox(const std::string& text) {
  TempMarkValue mark = TempMark();
  InfoBox(StrCopy(MsgGet("0071")), Lit(text));
  TempRelease(mark);
}

Status HelpModeHandler(StrDesc arguments) {
  return HelpMode(arguments);
}

}  // namespace

void HelpInstall() {
  // A help-mode handler that is already set is kept, while the topic handler is always replaced.
  if (GetModeHandler(kModeHelp) == nullptr) SetModeHandler(kModeHelp, HelpModeHandler);
  SetHelpTopicHandler(HelpTopic);
}

Status HelpMode(StrDesc arguments) {
  Status st = StrCheck(arguments);
  if (st != 0) return st;
  TempMarkValue mark = TempMark();
  if (StrTrim(arguments, 3).len > 0) {
    st = AboutBox();
  } else {
    st = HelpIndex(StrSub(DynGet(kSettings, 2), 0, 2));
  }
  TempRelease(mark);
  return st;
}

StrDesc HelpFindFile(StrDesc name) {
  if (StrIsError(name)) return name;
  TempMarkValue mark = TempMark();
  // An empty name falls back to the prefix's default file; when no file is found, the name
  // LangFileName(name, -1) gives is searched for the same way.
  if (name.len == 0) name = DefaultHelpName();
  StrDesc found = FindInHelpFolders(name);
  if (found.len == 0) found = FindInHelpFolders(LangFileName(name, -1));
  // A file found with no folder part gets the working folder in front, so that callers receive a
  // full path.
  if (found.len > 0 && PathPart(found, kPathParent).len == 0) {
    StrDesc here = WorkingFolder();
    if (here.len > 0) found = PathJoin(here, found);
  }
  if (StrIsError(found)) found = Lit("");
  return TempKeep(mark, found);
}

Status HelpIndex(StrDesc prefix) {
  if (StrIsError(prefix)) return StrCheck(prefix);
  TempMarkValue mark = TempMark();
  // Prefix QO looks for QOindex.html, then plain index.html in the help folders, then index.html
  // through FindFileInFolders alone.
  StrDesc page = HelpFindFile(StrConcat(prefix, Lit("index.html")));
  if (page.len == 0) page = HelpFindFile(Lit("index.html"));
  if (page.len == 0) page = FindFileInFolders(Lit(""), Lit("index.html"));
  if (StrIsError(page) || page.len == 0) {
    IndexBox(std::string(StrView(MsgGet("0072"))) + "\r\nindex.html");
  } else {
    std::string why;
    if (!ProcessOpenDocument(StrView(page), &why)) {
      IndexBox(std::string(StrView(page)) + "\r\n" + why);
    }
  }
  TempRelease(mark);
  // This always returns 0; a page that is missing or cannot be opened is reported in a box
  // instead.
  return 0;
}

Status HelpTopic(StrDesc arguments) {
  Status st = StrCheck(arguments);
  if (st != 0) return st;
  TempMarkValue mark = TempMark();
  StrDesc file = StrUnquote(StrTrim(ListItem(arguments, ',', 1), 3));
  StrDesc number = StrTrim(ListItem(arguments, ',', 2), 3);
  // "QOHELP.HLP, 12" gives file QOHELP.HLP and n 12; a number that is empty, longer than four
  // characters or not all digits gives -1 and a 163 failure.
  bool digits = number.len > 0 && number.len <= 4;
  for (uint16_t i = 0; digits && i < number.len; ++i)
    digits = number.ptr[i] >= '0' && number.ptr[i] <= '9';
  const int n = digits ? static_cast<int>(StrToInt64(number)) : -1;
  StrDesc path = HelpFindFile(file);
  std::string title, text;
  if (path.len == 0) {
    st = Failure(kStFileNotFound, std::string(StrView(file.len > 0 ? file : DefaultHelpName())));
  } else if (n < 0) {
    st = Failure(kStData, std::string(StrView(path)) + ": no topic number in \"" +
                              std::string(StrView(arguments)) + "\"");
  } else {
    st = ReadTopic(path, n, &title, &text);
  }
  if (st == 0) InfoBox(Lit(title), Lit(text));
  TempRelease(mark);
  return st;
}

Status AboutBox() {
  TempMarkValue mark = TempMark();
  ClockDateTime now = ClockNow();
  // Today's date is built as YYYYMMDD and then shaped by DateFormat with style 2.
  StrDesc date = DateFormat(StrFormat(8, "%04d%02d%02d", now.year, now.month, now.day), 2);
  // The user comes from the third entry of settings item 11, else from USER, then from LOGNAME,
  // else stays empty.
  StrDesc user = StrNormalize(ListItem(DynGet(kSettings, 11), ',', 3));
  if (user.len == 0) user = EnvValue(Lit("USER"));
  if (user.len == 0) user = EnvValue(Lit("LOGNAME"));
  if (StrIsError(user)) user = Lit("");
  StrDesc text =
      StrFormat(1024, "%s\r\n%s\r\n%s %s\r\n%s: %s\r\n%s: %s", StrCstr(DynGet(kSettings, 3)),
                StrCstr(DynGet(kSettings, 2)), StrCstr(MsgGet("0074")), kQuillonVersion,
                StrCstr(MsgGet("0076")), StrCstr(user), StrCstr(MsgGet("0077")), StrCstr(date));
  InfoBox(StrCopy(MsgGet("0075")), text);
  TempRelease(mark);
  return 0;
}

// The box has the OK button and the info style.
void InfoBox(StrDesc title, StrDesc text) {
  MsgBox(text, title, kMsgOkInfo);
}
