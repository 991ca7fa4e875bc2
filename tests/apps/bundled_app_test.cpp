// The bundled application (apps/quillon) loaded through the runtime's own
// readers: its dictionary, its catalogue, every definition its start menu
// reaches (order menu, line form, order screens, reports), the report
// templates, help topics, settings files and the printer definition file,
// and the agreements between them (fields against the dictionary, the
// wizard's levels against the product codes, the line form's columns against
// what an order keeps). A mistake in a definition fails here naming the file
// and, where the reader gives one, the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/dyn_strings.h"
#include "core/messages.h"
#include "core/status.h"
#include "language/evaluator.h"
#include "output/device_table.h"
#include "output/report_template.h"
#include "screens/def_file.h"
#include "screens/screen_test_util.h"
#include "shell/help.h"
#include "shell/menus.h"
#include "storage/dictionary.h"
#include "support/run_program.h"

using qtest::S;

namespace {

// The texts of a comma list, split outside quotes.
std::vector<std::string> Items(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  char quote = 0;
  for (char c : text) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ',') {
      out.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  out.push_back(cur);
  return out;
}

std::string Detail() {
  return " [" + S(ErrDetailText()) + "]";
}

// Every data-field reference FIELD{FILE} in a text names a field of a file
// of the dictionary.
void CheckFieldReferences(const std::string& text, const std::string& where) {
  static const std::regex kRef(R"(([A-Za-z_][A-Za-z0-9_]*)\{([A-Za-z0-9_]+)\})");
  for (std::sregex_iterator it(text.begin(), text.end(), kRef), end; it != end; ++it) {
    const std::string field = (*it)[1], file = (*it)[2];
    const uint16_t f = DictFileRef(Lit(file));
    ASSERT_NE(f, 0) << where << ": no data file " << file << " in " << it->str();
    EXPECT_NE(DictFieldFind(f, Lit(field)), 0) << where << ": no field " << it->str();
  }
}

class BundledApp : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // The definitions folder of ScreenTest receives a copy of the bundle.
    ASSERT_TRUE(qtest::CopyTree(qtest::SourcePath("apps/quillon"), dir_));
    ASSERT_EQ(DictLoad(Lit(dir_), Lit("QO")), 0) << Detail();
    SetMsgBoxHandler(nullptr);
  }

  // The value of key `key` in definition `id` of NAME.PPN.
  std::string Key(const std::string& name, uint16_t id, uint16_t key) {
    TempMarkValue mark = TempMark();
    std::string out;
    if (DefPush(Lit(name + ".PPN"), kLayoutParams, id) == 0) {
      CheckFieldReferences(S(DefCurrent()), name + ".PPN " + std::to_string(id));
      out = S(DefCurrentValue(key, kDefWholeValue));
      DefPop();
    }
    TempRelease(mark);
    return out;
  }
  bool HasDefinition(const std::string& name, uint16_t id) {
    definitions_.insert(name);
    uint16_t n = DefReadLines(Lit(dir_ + "/" + name + ".PPN"), kLayoutParams, id, kDefQueueGroup);
    if (n == kDefReadFailed) return false;
    DynTruncate(kDefQueueGroup, 0);
    return n > 0;
  }

  // Opens the screen of a run descriptor in a form window; checks every field
  // against the dictionary. The window is closed again.
  void CheckScreen(const std::string& descriptor) {
    SCOPED_TRACE(descriptor);
    Status st = 1;
    UiWindow w = OpenForm(descriptor, &st);
    ASSERT_EQ(st, 0) << Detail();
    ASSERT_NE(w, 0u);
    const ScreenRecord* screen = ScrCurrentScreen();
    ASSERT_NE(screen, nullptr);
    for (uint16_t i = 1; i <= screen->field_count; ++i) {
      FieldRecord f = ScrField(i);
      EXPECT_EQ(f.status, 0) << "field " << i;
      if (f.file == 0) continue;
      const DictFieldEntry* d = DictField(f.file, f.file_field);
      ASSERT_NE(d, nullptr) << "field " << i << " names file " << int{f.file} << " field "
                            << f.file_field;
      EXPECT_EQ(f.stored_length, d->length)
          << "field " << i << " against " << S(DictFieldName(f.file, f.file_field));
    }
    screens_[descriptor] = screen->field_count;
    TempMarkValue mark = TempMark();
    std::string help = S(ScrKeyValue(kKeyHelp, kDefWholeValue));
    TempRelease(mark);
    if (!help.empty()) help_refs_.insert(help);
    ScrClose(0xFFFF);
    UiDestroyWindow(w);
  }

  void CheckTemplate(const std::string& name) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(name.empty());
    ReportTemplate tpl;
    ASSERT_EQ(TemplateLoad(Lit(name), &tpl), 0) << Detail();
    EXPECT_FALSE(tpl.lines.empty());
    for (const TemplateLine& line : tpl.lines) {
      const std::string where = name + " line " + std::to_string(line.source_line);
      for (const std::string& e : line.exprs)
        CheckFieldReferences(e, where);
      CheckFieldReferences(line.condition, where);
    }
    templates_.insert(name);
  }

  // A report or order-screen definition: its template, device and sets.
  void CheckPrinting(const std::string& name, uint16_t id) {
    CheckTemplate(Key(name, id, kKeyDocName));
    const std::string device = Key(name, id, kKeyDevice);
    if (device.rfind("LPT", 0) == 0) {
      // A port gets its width from the printer definition file.
      ASSERT_EQ(DeviceTableLoad(), 0) << Detail();
      const uint16_t port = static_cast<uint16_t>(device[3] - '0');
      EXPECT_GT(DeviceDefault(10, port), 0) << device << " has no record in KVPRNP00.DAT";
    }
  }

  // Walks the menu tree from a menu command; every entry's command is
  // checked by the definition it names.
  void WalkMenu(const std::string& command, int depth = 0) {
    ASSERT_LT(depth, 8);
    const uint16_t base = DynCount(kMenuCommandGroup);
    const std::vector<std::string> labels = Items(S(MenuBuild(Lit(command))));
    ASSERT_EQ(DynCount(kMenuCommandGroup) - base, labels.size()) << command;
    std::vector<std::string> commands;
    for (uint16_t i = 0; i < labels.size(); ++i)
      commands.push_back(S(DynGet(kMenuCommandGroup, base + i)));
    for (size_t i = 0; i < commands.size(); ++i) {
      SCOPED_TRACE(labels[i] + " -> " + commands[i]);
      const std::string& c = commands[i];
      const size_t blank = c.find(' ');
      const std::string mode = c.substr(0, blank);
      const std::string args = blank == std::string::npos ? "" : c.substr(blank + 1);
      const std::string name = args.substr(0, args.find(','));
      const uint16_t id = static_cast<uint16_t>(atoi(Items(args + ",0")[1].c_str()));
      modes_.insert(mode);
      if (mode == "Menu" && name == "QOMENU") {
        WalkMenu(args, depth + 1);
      } else if (mode == "Menu") {
        EXPECT_TRUE(HasDefinition(name, id)) << name << ".PPN has no definition " << id;
        order_menus_.push_back(args);
      } else if (mode == "PrcExec" && args == "0") {
        // Cancelling an order: no definition.
      } else if (mode == "PrcExec" || mode == "AcceptRun") {
        EXPECT_TRUE(HasDefinition(name, id)) << name << ".PPN has no definition " << id;
        if (Items(args).size() >= 4) CheckScreen(args);
        if (mode == "PrcExec") CheckPrinting(name, id);
      } else if (mode == "Report") {
        EXPECT_TRUE(HasDefinition(name, id)) << name << ".PPN has no definition " << id;
        CheckPrinting(name, id);
        for (const std::string& f : Items(Key(name, id, kKeyOpen)))
          EXPECT_NE(DictFileRef(Lit(f.substr(0, f.find(';')))), 0) << "OPEN$ names " << f;
      } else if (mode == "Help" && args.empty()) {
        // The help index page, handed to the desktop's browser.
        TempMarkValue mark = TempMark();
        EXPECT_FALSE(S(HelpFindFile(Lit("QOindex.html"))).empty()) << "no help index page";
        TempRelease(mark);
        help_index_ = true;
      } else {
        EXPECT_TRUE(mode == "Reorg" || mode == "Copy" || mode == "FileTrans" || mode == "Help")
            << "a mode the program does not have: " << mode;
      }
    }
  }

  std::map<std::string, uint16_t> screens_;  // descriptor -> field count
  std::set<std::string> definitions_, templates_, help_refs_, modes_;
  std::vector<std::string> order_menus_;
  bool help_index_ = false;
};

// Every entry of the start menu leads to definitions that load, and the
// start menu offers the order handling, the reports and the utilities.
TEST_F(BundledApp, EveryMenuEntryReachesDefinitionsThatLoad) {
  WalkMenu("QOMENU,1");
  EXPECT_EQ(S(MenuBuild(Lit("QOMENU,1"))).rfind("Pedidos,", 0), 0u) << "the first entry";
  for (const char* mode : {"Menu", "PrcExec", "Report", "Reorg", "Help"})
    EXPECT_EQ(modes_.count(mode), 1u) << "nothing in the menus runs " << mode;
  EXPECT_EQ(order_menus_, (std::vector<std::string>{"QOPEDIDO,1"}));
  EXPECT_TRUE(screens_.count("QOCOBRO,1,26,5") && screens_.count("QOCOBRO,2,26,5"));
  // Every help reference of a form names a topic that shows.
  EXPECT_FALSE(help_refs_.empty());
  for (const std::string& ref : help_refs_) {
    SCOPED_TRACE(ref);
    const int before = MsgLastBox().count;
    ASSERT_EQ(HelpTopic(Lit(ref)), 0) << Detail();
    EXPECT_EQ(MsgLastBox().count, before + 1);
    EXPECT_FALSE(MsgLastBox().caption.empty());
    EXPECT_FALSE(MsgLastBox().text.empty());
  }
}

// The order menu's keys: the wizard reads the product file by the key lengths
// of MENU$, and opens the line form of WINDOWS$ over that file.
TEST_F(BundledApp, TheOrderMenuNamesTheProductFileItsLevelsAndTheLineForm) {
  const uint16_t source = static_cast<uint16_t>(atoi(Key("QOPEDIDO", 1, kKeySourceFile).c_str()));
  ASSERT_GE(source, 1);
  ASSERT_LE(source, DictFileCount());
  EXPECT_EQ(S(DictFileName(source)), "productos");
  // The levels grow and end at the length of the file's key.
  std::vector<int> levels;
  for (const std::string& item : Items(Key("QOPEDIDO", 1, kKeyMenu)))
    levels.push_back(atoi(item.c_str()));
  ASSERT_GE(levels.size(), 2u);
  for (size_t i = 0; i < levels.size(); ++i)
    EXPECT_GT(levels[i], i == 0 ? 0 : levels[i - 1]) << "MENU$ item " << i + 1;
  EXPECT_LE(levels.back(), DictKey(source, 1)->length);

  // The line form: its main file is the wizard's, its first field the
  // quantity the keypad steps, and an order's columns 2 and 4 (the name row
  // and the price the total reads) are the product's name and price.
  const std::string form = Key("QOPEDIDO", 1, kKeyWindows);
  ASSERT_EQ(atoi(Items(form + ",,,,")[4].c_str()), source) << form;
  CheckScreen(form);
  Status st = 1;
  UiWindow w = OpenForm(form, &st);
  ASSERT_EQ(st, 0) << Detail();
  ASSERT_GE(ScrCurrentScreen()->field_count, 4);
  FieldRecord quantity = ScrField(1);
  EXPECT_EQ(quantity.type, 'N');
  EXPECT_NE(quantity.edit_order, 0) << "the quantity is typed";
  FieldRecord name = ScrField(2), price = ScrField(4);
  EXPECT_EQ(S(DictFieldName(name.file, name.file_field)), "NOMBRE");
  EXPECT_EQ(S(DictFieldName(price.file, price.file_field)), "PRECIO");
  // The name row of an order holds the order's name in column 2.
  EXPECT_GE(name.stored_length, std::string("Cuenta 5").size());
  const int max_lines = atoi(S(ScrKeyValue(kKeyMaxLin, kDefWholeValue)).c_str());
  EXPECT_GT(max_lines, 0);
  EXPECT_LE(max_lines, 100);
  EXPECT_FALSE(S(ScrKeyValue(kKeyOnConfirm, kDefWholeValue)).empty());
  ScrClose(0xFFFF);
  UiDestroyWindow(w);
}

// Printing an order fills the order screen's ticket file (SOURCEFILE%) with
// one record per line: the line's number, then the line's columns (the line
// form's fields, then its LNASSIGN$ items). The file's fields must follow
// that order with the fields' lengths, and be keyed by the line number.
TEST_F(BundledApp, TheTicketFileHoldsTheLineFormsColumns) {
  const std::string form = Key("QOPEDIDO", 1, kKeyWindows);
  Status st = 1;
  UiWindow w = OpenForm(form, &st);
  ASSERT_EQ(st, 0) << Detail();
  std::vector<uint16_t> widths;
  for (uint16_t i = 1; i <= ScrCurrentScreen()->field_count; ++i)
    widths.push_back(ScrField(i).stored_length);
  const size_t extras = Items(S(ScrKeyValue(kKeyLnAssign, kDefWholeValue))).size();
  ScrClose(0xFFFF);
  UiDestroyWindow(w);
  for (uint16_t id : {1, 2}) {
    SCOPED_TRACE("QOCOBRO definition " + std::to_string(id));
    const uint16_t ticket = static_cast<uint16_t>(atoi(Key("QOCOBRO", id, kKeySourceFile).c_str()));
    ASSERT_NE(DictFile(ticket), nullptr) << "SOURCEFILE% names no data file";
    EXPECT_EQ(S(DictFileName(ticket)), "ticket");
    ASSERT_EQ(DictFile(ticket)->field_count, 1 + widths.size() + extras);
    for (size_t k = 0; k < widths.size(); ++k)
      EXPECT_EQ(DictField(ticket, static_cast<uint16_t>(k + 2))->length, widths[k])
          << "column " << k + 1 << ", field " << S(DictFieldName(ticket, k + 2));
    const DictKeyEntry* key = DictKey(ticket, 1);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->segment_count, 1);
    EXPECT_EQ(key->segments[0], uint32_t{DictField(ticket, 1)->length} << 16) << "key 1 is field 1";
  }
}

// The catalogue loads into the product file, and forms the wizard's tree:
// every code has the length of a level, every product lies under a category
// that exists, every category has products, every product a price, and no
// label holds a comma (the wizard's buttons are made from a comma list).
TEST_F(BundledApp, TheCatalogueLoadsAndFormsTheWizardsTree) {
  qtest::ProgramOptions options;
  options.working_folder = dir_;
  options.transcript = false;
  const std::string data = qtest::BuiltProgram("tools/quillon-data/quillon-data");
  qtest::ProgramRun load =
      qtest::RunProgram(data, {"/DPATH=.", "load", "productos", "PRODUCTOS.CSV"}, options);
  ASSERT_EQ(load.exit_code, 0) << load.out << load.err;
  EXPECT_NE(load.out.find("productos: 45 rows added"), std::string::npos) << load.out;
  qtest::ProgramRun dump = qtest::RunProgram(data, {"/DPATH=.", "dump", "productos"}, options);
  ASSERT_EQ(dump.exit_code, 0) << dump.err;

  std::vector<int> levels;
  for (const std::string& item : Items(Key("QOPEDIDO", 1, kKeyMenu)))
    levels.push_back(atoi(item.c_str()));
  ASSERT_EQ(levels.size(), 2u);
  std::map<std::string, int> products_of;  // category code -> products
  std::istringstream lines(dump.out);
  for (std::string line; std::getline(lines, line);) {
    SCOPED_TRACE(line);
    std::vector<std::string> f;
    std::stringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '|');)
      f.push_back(cell);
    f.resize(3);
    const std::string& code = f[0];
    EXPECT_EQ(f[1].find(','), std::string::npos) << "a comma in a button's label";
    EXPECT_FALSE(f[1].empty());
    if (static_cast<int>(code.size()) == levels[0]) {
      EXPECT_TRUE(f[2].empty()) << "a category has no price";
      products_of.emplace(code, 0);
    } else {
      ASSERT_EQ(static_cast<int>(code.size()), levels[1]) << "a code of no level's length";
      const std::string category = code.substr(0, levels[0]);
      ASSERT_EQ(products_of.count(category), 1u) << "no category " << category;
      ++products_of[category];
      EXPECT_GT(atof(f[2].c_str()), 0.0) << "a product without a price";
    }
  }
  EXPECT_EQ(products_of.size(), 5u);
  for (const auto& [category, count] : products_of)
    EXPECT_GT(count, 0) << "category " << category << " has no products";
}

// The settings files evaluate as a start does, and give the tickets their
// heading and the ticket printer its file.
TEST_F(BundledApp, TheSettingsFilesEvaluate) {
  for (const char* file : {"%APNAME%CLCUSR.DAT", "%APNAME%CLCFIX.DAT"}) {
    SCOPED_TRACE(file);
    TempMarkValue mark = TempMark();
    ErrClear();
    ASSERT_EQ(EvaluateFile(Lit(file), true), 0) << Detail();
    TempRelease(mark);
  }
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {
      {"IDEFS_FILE$", ""},  // the orders are named Cuenta 1 to Cuenta 5
      {"LPT1$", "TICKETS.TXT"},
      {"EMPRESA$",
       "Cafeter\xED"
       "a Quillon"},
  };
  for (const Case& c : cases) {
    TempMarkValue mark = TempMark();
    EXPECT_EQ(S(EvaluateToText(Lit(c.name))), c.value) << c.name;
    TempRelease(mark);
  }
}

// Every file of the bundle is used: reached from the menus, or read by the
// program or the run script by its name. A file left behind by a renamed
// definition fails here.
TEST_F(BundledApp, EveryFileOfTheBundleIsUsed) {
  WalkMenu("QOMENU,1");
  std::set<std::string> used = {"QODICC.DAT",   "QOREL.DAT",     "QOMENU.PMT",
                                "QOHELP.HLP",   "QOCLCUSR.DAT",  "QOCLCFIX.DAT",
                                "KVPRNP00.DAT", "PRODUCTOS.CSV", "VENTAS.CSV"};
  for (const std::string& name : definitions_)
    used.insert(name + ".PPN");
  for (const auto& [descriptor, fields] : screens_)
    used.insert(descriptor.substr(0, descriptor.find(',')) + ".PAN");
  for (const std::string& m : order_menus_) {
    const std::string form = Key(m.substr(0, m.find(',')), 1, kKeyWindows);
    used.insert(form.substr(0, form.find(',')) + ".PPN");
    used.insert(form.substr(0, form.find(',')) + ".PAN");
  }
  for (const std::string& t : templates_)
    used.insert(t);
  if (help_index_) used.insert("QOindex.html");
  for (const auto& entry : std::filesystem::directory_iterator(qtest::SourcePath("apps/quillon"))) {
    const std::string file = entry.path().filename().string();
    EXPECT_EQ(used.count(file), 1u) << file << " is not reached by anything";
  }
}

}  // namespace
