// Runs of run descriptors: Accept runs and data windows, and the hooks the
// application gives them.
//
// A run descriptor (screen_records.h) names a definition NAME,N. Run makes it
// an Accept run when the descriptor has fewer than 4 items or its item 7 is
// 8, otherwise a data window:
// - an Accept run shows the Accept form of the definition's ACBOUND$ (titled
//   WINNAME$) and hands what it gave back to an Accept hook;
// - a data window shows the screen NAME,N in a window of class "MantDlg"
//   bound to its main data file; its confirmation, cancellation and action
//   words go to a data-window hook.
// The hook is a slot of the hook table (core/hook_table.h): the one given to
// Run, or (255) the definition's ACCEPT_PRC%; a data window without one takes
// slot 7, 6, 5 or 4 when the definition has STEPS$, PRCNAME$, DOCNAME$ or
// PARM_FILE$ (slot 4 first evaluates the parameter file PARM_FILE$ names).
//
// Hooks are installed with RunHookSet (data windows) or AcceptHookSet
// (Accept runs), which remember which kind a slot holds: a run never calls a
// hook of the other kind (it answers as for an empty slot). A slot filled
// directly through the hook table is taken for a data-window hook.
//
// A data-window hook gets action codes (navigation.h): 21 cancel, 25
// confirm (the Ok button, Enter past the last field), 28 window closed, and
// beyond those: 25 with an action word in the high byte (the keys F3..F11,
// Page Up and Down, and buttons 3001..3018: the word's position in
// "NEW,TOP,PRV,RLD,NXT,BOT,FND,SVE,INS,DEL,LST,NLS,BLS,IMP,MDE,DDE,PRN,TSL"),
// and 95 once, when the window is about to be shown (its fields hold their
// first values; a hook may add controls then). It answers with an action
// result: bit 8 closes the window; 122 or more is shown as an error (for 95
// it also closes the window). Unknown actions are answered with 0.
//
// Data window flags (item 7 of the descriptor unless Run is given some; the
// AcceptRun mode gives 82):
//   0x04  caption "Mantenimiento de Ficheros" (else "Captura de Datos"); with
//         0x20 clear, the first record of the main file is read at the start
//   0x10  the screen's file set (OPEN$ and the main file, opened for update
//         as the current file) is applied for the window's life, and the
//         relation update lines of the main file are loaded
//   0x20  every field's value is shown when the window opens
// and all of them are style flags of the window.
//
// Callers: the AcceptRun mode (RunsInstall), the menus, the report engine
// (a report run from a run descriptor), the application.
#pragma once

#include <cstdint>

#include "core/str_desc.h"
#include "screens/accept_form.h"
#include "screens/screen_records.h"

constexpr uint16_t kHookFromDefinition = 255;

// The hook of an Accept run: called with what the form gave back (a values
// list that is not empty); its status is the run's status.
using AcceptHookFn = Status (*)(const AccResult& result);

// Fill a slot (0..24) with a hook of either kind; 255 for a slot above 24.
uint8_t RunHookSet(uint16_t slot, ScrHookFn hook);
uint8_t AcceptHookSet(uint16_t slot, AcceptHookFn hook);
// The hooks a slot holds for each kind (null when it holds the other kind
// or nothing).
ScrHookFn RunHookGet(uint16_t slot);
AcceptHookFn AcceptHookGet(uint16_t slot);

// Starts the serial scanner a data window's definition names (its SCANDEF$
// key, with the key fallbacks of def_file.h) on its window once its fields
// show; the shell installs the serial ports' scanner start here (called with
// the settings text and the window). Without one nothing is started. The
// answer 148 counts as success; a port that cannot be opened stops the
// window with that status (172).
using ScannerStartFn = Status (*)(StrDesc settings, UiWindow window);
void SetScannerStartHandler(ScannerStartFn handler);

// Installs Run (flags 82, the hook from the definition) as the handler of
// the AcceptRun mode and forgets the hook kinds; the runtime's bring-up
// calls it.
void RunsInstall();

// Runs a descriptor: an Accept run or a data window (above). flags 0: item
// 7 of the descriptor; hook 255: the definition's. Returns the run's status.
Status Run(StrDesc descriptor, uint8_t flags, uint16_t hook);

// The Accept run of definition N of NAME.PPN: 164 (the file as detail) when
// the file is missing; 163 with detail "ACBOUND$" when ACBOUND$ is empty; the
// form's failure (128 or more), its detail preceded by the file and line of
// ACBOUND$ ("ACC.PPN line 2 (ACBOUND$): ..."); when the form gave values, the hook's status,
// or 163 with detail "ACCEPT_PRC%" when ACCEPT_PRC% is 0 or its slot holds
// no Accept hook. A form that was not accepted ends the run with 0 and
// calls no hook.
Status AcceptRun(StrDesc descriptor, uint16_t hook);

// The data window of a descriptor, run modally until it closes: 179 when its
// window cannot be created; the failure of DataWindowOpen (the window is
// destroyed); 163 with detail "ACCEPT_PRC%" when there is no hook (the
// window is closed); the status (122 or more) of showing the values or of
// the hook when the window opens (the window is closed); else 0. Whatever
// file set the window applied is restored when it closes.
Status DataWindow(StrDesc descriptor, uint8_t flags, uint16_t hook);

// Opens the screen of a data window in the top window: ScrOpen, its field
// controls, the file set (flag 0x10; its status goes into _IER, and one of
// 128 or more is undone at once), SET$ item 1 ("SCRBACK=V$" copies V$ into
// the start of the saved values), the first record (flags & 0x24 == 4: read
// with the file's current key as the window's index), every value shown
// (0x20). The status: ScrOpen's; the file set's or the relation lines' (128
// or more); the first read's; a status of 122 or more closes the window
// record and restores the file set. A scanner port (SCANDEF$) is not
// started: this program watches no serial scanner there.
Status DataWindowOpen(const RunDescriptor& descriptor, uint8_t flags);

// The action function of data windows: the form action function (FormAction),
// then, for action 25 with an action word, the window's hook. Ok and
// Ctrl+End first check the current field's ALARM$ as Tab would: a failure is
// shown and nothing is confirmed.
Status DataWindowAction(uint16_t code);
