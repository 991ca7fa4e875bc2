// The maintenance commands in the real program, headless, in a copy of the
// bundled application: the recovery offered at start after a run that left a
// lock file behind, also when the recovery itself is killed; the data files
// checked afterwards with quillon-data.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/test_dirs.h"

namespace {

constexpr size_t kSaleLength = 36;  // NUMERO 6, FECHA 8, CUENTA 12, TOTAL 10

class MaintenanceE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::MakeTempDir("maint-e2e");
    app_ = dir_ + "/app";
    ASSERT_TRUE(qtest::CopyTree(qtest::SourcePath("apps/quillon"), app_));
  }
  void TearDown() override { qtest::RemoveTree(dir_); }

  // Writes ventas.FD as a run that deleted every fourth sale left it (no
  // index); returns the dump lines of the live sales when `dump` is set.
  std::vector<std::string> WriteSales(int count, bool dump) {
    std::string bytes;
    for (int i = 1; i <= count; ++i) {
      char record[64];
      std::snprintf(record, sizeof record, "%6d20240513Mesa %-7d%7d.25", i, i % 9, i % 500);
      bytes.append(record, kSaleLength);
    }
    EXPECT_TRUE(qtest::WriteFile(app_ + "/ventas.FD", bytes));
    std::vector<std::string> live;
    if (dump) {
      std::string all = Tool("dump");
      for (size_t at = 0, n = 0; at < all.size(); ++n) {
        const size_t end = all.find('\n', at);
        if (n % 4 != 1) live.push_back(all.substr(at, end - at));
        at = end + 1;
      }
      std::remove((app_ + "/ventas.DIR").c_str());
    }
    for (size_t at = kSaleLength; at < bytes.size(); at += 4 * kSaleLength)
      bytes[at] = 27;
    EXPECT_TRUE(qtest::WriteFile(app_ + "/ventas.FD", bytes));
    old_ = bytes;
    new_.clear();
    for (size_t at = 0; at < bytes.size(); at += kSaleLength)
      if (bytes[at] != 27) new_ += bytes.substr(at, kSaleLength);
    return live;
  }

  qtest::ProgramRun Run(const std::string& script, int signal = 0, const std::string& when = "",
                        const std::string& program = qtest::BuiltProgram("src/quillon")) {
    qtest::ProgramOptions options;
    options.working_folder = app_;
    options.script = script;
    options.env["QUILLON_FAKE_NOW"] = "20240517093005";
    options.signal = signal;
    options.signal_when = when;
    return qtest::RunProgram(program, {"/DPATH=."}, options);
  }
  std::string Tool(const std::string& command) {
    qtest::ProgramOptions options;
    options.working_folder = app_;
    options.transcript = false;
    qtest::ProgramRun run =
        qtest::RunProgram(qtest::BuiltProgram("tools/quillon-data/quillon-data"),
                          {"--dpath", ".", command, "ventas"}, options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run.out;
  }
  std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }

  std::string dir_, app_, old_, new_;
};

const char kRecovered[] =
    "msgbox warning-ok \"Mensaje Informativo\" \"Ultima sesion interrumpida. Recuperacion de "
    "datos\" -> OK";

TEST_F(MaintenanceE2E, ALeftOverLockFileBringsTheRecoveryAtStart) {
  const std::vector<std::string> live = WriteSales(12, true);
  ASSERT_EQ(live.size(), 9u);
  ASSERT_TRUE(qtest::WriteFile(app_ + "/ventas.lock", " "));
  qtest::ProgramRun run = Run("close\n");
  EXPECT_EQ(run.exit_code, 0) << run.transcript << run.err;
  EXPECT_NE(run.transcript.find("open STATIC \"Recuperando datos\\rproductos.FD\""),
            std::string::npos)
      << run.transcript;
  const size_t box = run.transcript.find(kRecovered);
  EXPECT_NE(box, std::string::npos) << run.transcript;
  EXPECT_LT(box, run.transcript.find("open QO0001")) << "before the start menu";
  EXPECT_FALSE(qtest::FileExists(app_ + "/ventas.lock"));
  EXPECT_EQ(qtest::ReadFile(app_ + "/ventas.FD"), new_);
  EXPECT_EQ(Lines(Tool("dump")), live);
  EXPECT_EQ(Tool("check"), "ventas: 9 records, 9 live, 0 free, 0 deleted, 0 faults\n");

  // The next start has nothing to recover.
  run = Run("close\n");
  EXPECT_EQ(run.transcript.find("msgbox"), std::string::npos) << run.transcript;
  EXPECT_EQ(run.transcript.find("STATIC"), std::string::npos) << run.transcript;
}

TEST_F(MaintenanceE2E, WithoutALockFileNothingIsTouched) {
  WriteSales(12, false);
  qtest::ProgramRun run = Run("close\n");
  EXPECT_EQ(run.exit_code, 0) << run.transcript << run.err;
  EXPECT_EQ(run.transcript.find("msgbox"), std::string::npos) << run.transcript;
  EXPECT_EQ(qtest::ReadFile(app_ + "/ventas.FD"), old_) << "the deleted sales are still there";
}

TEST_F(MaintenanceE2E, ARecoveryKilledWhileWritingIsDoneAgainAtTheNextStart) {
  WriteSales(60000, false);
  ASSERT_TRUE(qtest::WriteFile(app_ + "/ventas.lock", " "));
  // Killed as soon as the new file appears.
  qtest::ProgramRun run = Run("close\n", SIGKILL, "ventas.TMP");
  const std::string left = qtest::ReadFile(app_ + "/ventas.FD");
  EXPECT_TRUE(left == old_ || left == new_) << "the old file or the new one, whole";
  if (run.exit_code == 128 + SIGKILL) {
    EXPECT_TRUE(qtest::FileExists(app_ + "/ventas.lock"));
    run = Run("close\n");
    EXPECT_NE(run.transcript.find(kRecovered), std::string::npos) << run.transcript;
  }
  EXPECT_EQ(run.exit_code, 0) << run.transcript << run.err;
  EXPECT_EQ(qtest::ReadFile(app_ + "/ventas.FD"), new_);
  EXPECT_FALSE(qtest::FileExists(app_ + "/ventas.TMP"));
  EXPECT_EQ(Tool("check"), "ventas: 45000 records, 45000 live, 0 free, 0 deleted, 0 faults\n");
}

// --- Reorg from the start menu ---

const char kCompleted[] =
    "msgbox warning-ok \"Mensaje Informativo\" \"Proceso Completado Satisfactoriamente\" -> OK";

// The backups folder is "Backups" in the definitions folder, the program's own
// folder: the program is copied beside its application, as it is installed.
class ReorgE2E : public MaintenanceE2E {
 protected:
  void SetUp() override {
    MaintenanceE2E::SetUp();
    program_ = app_ + "/quillon";
    ASSERT_TRUE(qtest::WriteFile(program_, qtest::ReadFile(qtest::BuiltProgram("src/quillon"))));
    ASSERT_EQ(chmod(program_.c_str(), 0755), 0);
  }
  qtest::ProgramRun Reorg(const std::string& script) {
    return Run("click Utilidades\nclick Reorganizar ficheros\n" + script + "close\nclose\n", 0, "",
               program_);
  }
  std::string program_;
};

TEST_F(ReorgE2E, TheOfferedOptionsRebuildAndBackUp) {
  const std::vector<std::string> live = WriteSales(12, true);
  ASSERT_EQ(mkdir((app_ + "/sub").c_str(), 0755), 0);
  ASSERT_TRUE(qtest::WriteFile(app_ + "/sub/inner.txt", "not copied"));
  // Offered: UnLock, Reorg. and Backup (no backup today), not Restore.
  qtest::ProgramRun run = Reorg("key Enter\nkey Enter\nkey Enter\nkey Enter\n");
  EXPECT_EQ(run.exit_code, 0) << run.transcript << run.err;
  EXPECT_NE(run.transcript.find("caption \"Reorg. Options\""), std::string::npos) << run.transcript;
  EXPECT_NE(run.transcript.find(kCompleted), std::string::npos) << run.transcript;
  EXPECT_EQ(qtest::ReadFile(app_ + "/ventas.FD"), new_);
  EXPECT_EQ(Lines(Tool("dump")), live);
  EXPECT_EQ(Tool("check"), "ventas: 9 records, 9 live, 0 free, 0 deleted, 0 faults\n");
  EXPECT_EQ(qtest::ReadFile(app_ + "/Backups/ventas.FD"), new_);
  EXPECT_EQ(qtest::ReadFile(app_ + "/Backups/QOMENU.PMT"), qtest::ReadFile(app_ + "/QOMENU.PMT"));
  EXPECT_FALSE(qtest::FileExists(app_ + "/Backups/sub")) << "folders are not copied";
  EXPECT_FALSE(qtest::FileExists(app_ + "/Backups/inner.txt"));

  // The same day a backup is not offered again; a restore brings it back.
  ASSERT_TRUE(qtest::WriteFile(app_ + "/notes.txt", "after"));
  run = Reorg("key Enter\nkey Enter\nkey Enter\nkey Enter\n");
  EXPECT_NE(run.transcript.find(kCompleted), std::string::npos) << run.transcript;
  EXPECT_FALSE(qtest::FileExists(app_ + "/Backups/notes.txt")) << "no backup ran";
  ASSERT_TRUE(qtest::WriteFile(app_ + "/VENTAS.CSV", "changed"));
  run = Reorg("key Space\nkey Tab\nkey Space\nkey Tab\nkey Tab\nkey Space\nkey Enter\n");
  EXPECT_NE(run.transcript.find(kCompleted), std::string::npos) << run.transcript;
  EXPECT_EQ(qtest::ReadFile(app_ + "/VENTAS.CSV"),
            qtest::ReadFile(qtest::SourcePath("apps/quillon/VENTAS.CSV")))
      << "restored";
  EXPECT_EQ(qtest::ReadFile(app_ + "/notes.txt"), "after") << "not in the backup: kept";
  EXPECT_EQ(Tool("check"), "ventas: 9 records, 9 live, 0 free, 0 deleted, 0 faults\n");
}

// A restore brings back the open orders of the backup: the program reads them
// back from the restored file instead of saving its own over it.
TEST_F(ReorgE2E, ARestoreBringsBackTheOpenOrdersOfTheBackup) {
  qtest::ProgramOptions tool;
  tool.working_folder = app_;
  tool.transcript = false;
  ASSERT_EQ(qtest::RunProgram(qtest::BuiltProgram("tools/quillon-data/quillon-data"),
                              {"--dpath", ".", "load", "productos", "PRODUCTOS.CSV"}, tool)
                .exit_code,
            0);
  auto order = [](const char* name, const char* product) {
    return std::string("click Pedidos\nclick Nuevo\nclick ") + name + "\nclick Bebidas\nclick " +
           product + "\nclick #3600\nkey Escape\n";
  };
  // Cuenta 1 open, then the offered options, a backup among them.
  qtest::ProgramRun run = Run(order("Cuenta 1", "Agua mineral") +
                                  "click Utilidades\nclick Reorganizar ficheros\n"
                                  "key Enter\nkey Enter\nkey Enter\nkey Enter\nclose\nclose\n",
                              0, "", program_);
  EXPECT_NE(run.transcript.find(kCompleted), std::string::npos) << run.transcript << run.err;
  const std::string backed_up = qtest::ReadFile(app_ + "/Backups/lins_session.bin");
  ASSERT_NE(backed_up.find("Cuenta 1"), std::string::npos);
  // Cuenta 2 opened, then only Restore.
  run = Run(order("Cuenta 2", "Cerveza") +
                "click Utilidades\nclick Reorganizar ficheros\n"
                "key Space\nkey Tab\nkey Space\nkey Tab\nkey Tab\nkey Space\nkey Enter\n"
                "screenshot restored.txt\nclose\nclose\n",
            0, "", program_);
  EXPECT_EQ(run.exit_code, 0) << run.transcript << run.err;
  EXPECT_NE(run.transcript.find(kCompleted), std::string::npos) << run.transcript;
  EXPECT_EQ(run.transcript.find("script-error"), std::string::npos) << run.transcript;
  // The same order and line (the block handles in the records differ).
  const std::string kept = qtest::ReadFile(app_ + "/lins_session.bin");
  EXPECT_EQ(kept.size(), backed_up.size());
  EXPECT_NE(kept.find("1Agua mineral        101       1.20    1,20   Cuenta 1"), std::string::npos)
      << kept;
  EXPECT_EQ(kept.find("Cuenta 2"), std::string::npos) << kept;
}

TEST_F(ReorgE2E, ACancelledReorgDoesNothing) {
  WriteSales(12, false);
  qtest::ProgramRun run = Reorg("key Escape\n");
  EXPECT_EQ(run.exit_code, 0) << run.transcript << run.err;
  // The menu shows the cancel as any status an entry ends with; nothing ran.
  EXPECT_NE(run.transcript.find("msgbox warning-ok \"Mensaje Informativo\" \"Cancelado por el "
                                "usuario\" -> OK"),
            std::string::npos)
      << run.transcript;
  EXPECT_EQ(run.transcript.find(kCompleted), std::string::npos) << run.transcript;
  EXPECT_EQ(qtest::ReadFile(app_ + "/ventas.FD"), old_);
  EXPECT_FALSE(qtest::FileExists(app_ + "/Backups/ventas.FD"));
}

}  // namespace
