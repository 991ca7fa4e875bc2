// Help and About: mode Help, the help index page, help topics and the About
// box.
//
// Help files are definition files of kind HLP found in the definitions
// folder (DynStrings (0, 5)) and then the help folder (0, 7); when a name is
// not found there, its language variant is looked for (QOHELP.HLP ->
// QOHELP_es.HLP for language ES). The default help file is the application
// prefix followed by "HELP.HLP" (QOHELP.HLP).
//
// A help file holds numbered topics, one text line per file line, each line
// starting with its topic number and a blank:
//   05 Pedidos                       two digits: topics up to 100
//   05 Elija la cuenta y pulse Ok.
//   0150 Informes                    four digits: topics above 100
//   0150 Elija las fechas.
// A blank in place of a digit reads as 0 (" 5 Pedidos" is topic 5). The
// first line of a topic is its title, the others its text (joined with CR
// LF; empty lines leave no gap). Lines holding only blanks are ignored; any
// other line that does not start that way (a three-digit class, a number
// without its blank) makes the file unusable, reported with its line.
//
// The help index page is a file QOindex.html (the prefix, "index.html") or
// index.html in the same folders, or index.html in the working folder. It is
// opened with the desktop's default handler (platform/process.h, which names
// the program used); when no page exists, an information box says so.
//
// Callers: mode Help (installed by HelpInstall) from the menus' F1 and from
// menu entries, and the help key of the screens (action 19) through
// SetHelpTopicHandler.
#pragma once

#include <cstdint>

#include "core/str_desc.h"

// Installs HelpMode as the handler of mode Help (when the slot is empty)
// and HelpTopic as the help of the screens' help key.
void HelpInstall();

// Mode Help: non-empty arguments show the About box; empty arguments open
// the help index. The mode's answer is 0 whatever happened (the boxes say
// it); this returns what the About box or the index returned.
Status HelpMode(StrDesc arguments);

// The path of help file `name` (empty: the default help file) as found in
// the definitions folder, then the help folder, then its language variant
// in both; a path without a folder part is joined to the working folder.
// Empty when none exists. Pushed.
StrDesc HelpFindFile(StrDesc name);

// Opens the help index page found from `prefix` (the application prefix):
// prefix + "index.html", then "index.html". When none exists, the box
// "Páginas de Ayuda" / "Pagina de Ayuda no definida" CR LF "index.html";
// when the page cannot be handed to the default handler, the same box
// caption with the page and the reason. 0 in every case.
Status HelpIndex(StrDesc prefix);

// Shows help topic n of a help file: arguments "FILE,n" (an empty FILE is
// the default help file; items after the second are ignored), the title as
// the box's caption and the text as its text. 0 when shown; 164 when the
// file is not found or holds no such topic (detail: the file, and the topic);
// 163 when a line of the file is malformed or n is not a topic number
// (detail: the file and line). Failures are recorded under module Screens and
// left to the caller to show.
Status HelpTopic(StrDesc arguments);

// The About box, caption "Acerca de": the application's title and code, the
// program's version, the user (the database user of (0, 11) when set, else
// the login name) and the working date (today). 0.
Status AboutBox();

// An information box: MsgBox(text, title, 0).
void InfoBox(StrDesc title, StrDesc text);

// The program's version shown in the About box.
extern const char kQuillonVersion[];
