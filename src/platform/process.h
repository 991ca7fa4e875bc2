// The process: environment, command line, diagnostics and abnormal end.
//
// Texts crossing this interface are Windows-1252 bytes; the environment and
// the terminal are UTF-8 and are converted here ('?' for what cannot be
// represented). Environment names are case-sensitive, as on POSIX. The
// command line is rebuilt from the program's arguments so that the runtime's
// own reading (blank-separated, apostrophes and double quotes protecting what
// they enclose, no escapes) gives each argument back as one item: arguments
// are joined by one blank; an empty one becomes ""; one holding a blank or a
// tab goes as it is when it has quotes of its own, has its value quoted when
// it is an option (/RUN="Report X,1"), and is wrapped in double quotes
// otherwise. The first item is the program's own
// full path in the runtime's path form ("\" separators, see fs.h), so the
// program folder can be read from it. Process-wide state: the argument list
// recorded by ProcessSetArgs (the kernel's record of the process's arguments
// otherwise) and the stop signal noted by the handler of
// ProcessCatchStopSignals. Other programs are started detached: in a session
// of their own, not waited for, never left as zombies. Called by start-up,
// the path expansion, the logs, the UI model and the progress answers (stop
// signals), the programs, and help (opening the help index page).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The value of an environment variable; empty when unset.
std::string ProcessGetEnv(std::string_view name);

// True when the variable is set (possibly to an empty value).
bool ProcessHasEnv(std::string_view name);

// Sets (value converted to UTF-8) or, with unset, removes a variable.
// Returns false for an empty name or one holding '='.
bool ProcessSetEnv(std::string_view name, std::string_view value);
bool ProcessUnsetEnv(std::string_view name);

// Records the program's arguments (UTF-8, as main received them) for
// ProcessCommandLine. Without it the kernel's record of the arguments is used.
void ProcessSetArgs(int argc, const char* const* argv);

// Forgets the arguments recorded by ProcessSetArgs.
void ProcessResetArgs();

// The command line as one Windows-1252 text (see above).
std::string ProcessCommandLine();

// The full path of the running program in the runtime's path form; empty when
// the kernel does not say.
std::string ProcessProgramPath();

// Starts a program detached (its own session, standard input from /dev/null,
// output and errors shared with this process) and does not wait for it. A
// program name without "/" is looked up in PATH. Arguments and names are
// Windows-1252, converted to UTF-8. True once the program is running; false
// when it could not be started (not found, not executable, no process
// left), with the reason in *why (Windows-1252) when given.
bool ProcessStartDetached(std::string_view program, const std::vector<std::string>& args,
                          std::string* why = nullptr);

// The program that opens documents with the user's default handler: the
// environment variable QUILLON_OPENER when set and not empty, else
// "xdg-open".
std::string ProcessOpenerName();

// Opens a file (a runtime path, see fs.h) with the default handler:
// ProcessStartDetached(ProcessOpenerName(), {the native path}). The handler's
// own success is not known; only whether it could be started.
bool ProcessOpenDocument(std::string_view runtime_path, std::string* why = nullptr);

// Writes one line (Windows-1252, converted to UTF-8, newline added) to stderr.
void ProcessDiagnostic(std::string_view line_cp1252);

// Writes the diagnostic line and ends the process abnormally (abort). Never
// returns.
[[noreturn]] void ProcessAbort(std::string_view diagnostic_cp1252);

// Stop signals. After ProcessCatchStopSignals, SIGINT, SIGTERM and SIGHUP no
// longer end the process: the handler only notes the signal (the first one
// received is kept), and the program's loops look at ProcessStopSignal
// between their steps. A running procedure or report ends as if Stop had been
// pressed, every polling window loop gets a quit, and the program closes its
// files as at a normal end, then exits with 128 + the signal's number. The
// handler does not ask for restarted system calls, so a blocking read of
// standard input or a terminal returns early. Repeated signals change
// nothing; only an uncatchable kill ends the process at once. Returns false
// when a handler cannot be installed.
bool ProcessCatchStopSignals();

// The stop signal received (SIGINT, SIGTERM or SIGHUP), 0 when none.
int ProcessStopSignal();

// Notes a stop signal as the handler does (tests, and callers that turn
// another event into a stop), and forgets it.
void ProcessNoteStopSignal(int signal_number);
void ProcessClearStopSignal();

// "SIGINT", "SIGTERM", "SIGHUP" or "signal N".
std::string ProcessSignalName(int signal_number);
