// The application's process entry point: configures the runtime for the
// order-taking terminal and runs it.
#pragma once

// Runs the program with the process arguments and returns the exit status:
// the runtime's, or 128 + the signal's number when SIGINT, SIGTERM or SIGHUP
// stopped the run (the files are closed as at a normal end first).
int QuillonEntry(int argc, char** argv);
