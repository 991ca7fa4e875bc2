// The application's process entry point: configures the runtime for the
// order-taking terminal and runs it.
#pragma once

// Entries of the block table the program asks for (open orders take two
// each; open_orders.h keeps kOrderBlockReserve of them for the windows).
constexpr int kAppBlockTableEntries = 1024;

// Runs the program with the process arguments and returns the exit status:
// the runtime's, or 128 + the signal's number when SIGINT, SIGTERM or SIGHUP
// stopped the run (the files are closed as at a normal end first).
int QuillonEntry(int argc, char** argv);
