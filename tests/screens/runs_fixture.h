// The fixture of the run and data window tests: the screen fixture with a
// small application in its folder (which is also the working folder, where
// data files and lock files go):
//   1 articulos: CODIGO A4, NOMBRE A10, FAMILIA A2, PRECIO 2 (width 6);
//     key 1 CODIGO, key 2 FAMILIA + CODIGO; relation 1 to familias by
//     FAMILIA{1}
//   2 familias:  FAMILIA A2, CUENTA N4; key 1 FAMILIA
//   3 pedidos:   NUMERO A4, N_LINE N3, PROD A4, CANT N3; key 1 NUMERO +
//     N_LINE
// Update line 0 of articulos counts the articles of each family.
#pragma once

#include <string>
#include <vector>

#include "core/dyn_strings.h"
#include "core/str_lib.h"
#include "language/evaluator.h"
#include "platform/fs.h"
#include "screen_test_util.h"
#include "screens/field_values.h"
#include "screens/file_set.h"
#include "screens/relation_updates.h"
#include "screens/runs.h"
#include "storage/data_file.h"
#include "storage/dictionary.h"
#include "storage/storage_fixture.h"

constexpr uint16_t kArticulos = 1;
constexpr uint16_t kFamilias = 2;
constexpr uint16_t kPedidos = 3;

class RunsTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    old_cwd_ = FsWorkingFolder();
    ASSERT_EQ(FsChangeFolder(dir_), FsResult::kOk);
    using namespace qtest;
    Write("QODICC.DAT",
          Lines({FileLine(1, "ARTICULOS"), FieldLine(1, 4, 'A', "CODIGO"),
                 FieldLine(1, 10, 'A', "NOMBRE"), FieldLine(1, 2, 'A', "FAMILIA"),
                 FieldLine(1, 6, '2', "PRECIO"), FileLine(2, "FAMILIAS"),
                 FieldLine(2, 2, 'A', "FAMILIA"), FieldLine(2, 4, 'N', "CUENTA"),
                 FileLine(3, "PEDIDOS"), FieldLine(3, 4, 'A', "NUMERO"),
                 FieldLine(3, 3, 'N', "N_LINE"), FieldLine(3, 4, 'A', "PROD"),
                 FieldLine(3, 3, 'N', "CANT"), KeyLine(1, {{1, 4}}), KeyLine(1, {{15, 2}, {1, 4}}),
                 KeyLine(2, {{1, 2}}), KeyLine(3, {{1, 4}, {5, 3}}), "61:2R1K1=FAMILIA{1}"}));
    Write("QORELUP.DAT", "0100FILEREL(1;2;1;4;CUENTA{2}=CUENTA{2}+_SGN)\r\n");
    ASSERT_EQ(DictLoad(Lit(dir_), Lit("QO")), 0);
    for (uint16_t f = 3; f >= 1; --f)
      ASSERT_LE(FileOpen(f, 0x08), 2);
  }
  void TearDown() override {
    DataFilesCloseAll();
    RelUpReset();
    DictClear();
    FsChangeFolder(old_cwd_);
    ScreenTest::TearDown();
  }

  // The article screen ART,1: its four fields bound to articulos.
  void WriteArticleScreen(const std::vector<std::string>& extra_keys = {}) {
    std::vector<std::string> keys = {"FD$=CODIGO,NOMBRE,FAMILIA,PRECIO", "SCREENSIZE$=26,8"};
    keys.insert(keys.end(), extra_keys.begin(), extra_keys.end());
    using screentest::Field;
    WriteScreen("ART", keys,
                {Field(1, 8, 4, 'A', 1, 1), Field(2, 8, 10, 'A', 1, 2), Field(3, 8, 2, 'A', 1, 3),
                 Field(4, 8, 6, '2', 1, 4)});
  }

  // Stores values into the fields of the current window, and so into the
  // main file's current record (also a value the field shows already).
  void Type(const std::vector<std::string>& values) {
    for (size_t i = 0; i < values.size(); ++i) {
      ASSERT_EQ(FldStore(kStoreSingle | kStoreForce, static_cast<uint16_t>(i + 1), Lit(values[i])),
                0)
          << i;
    }
  }

  // The live records of file f in key 1 order, fields trimmed and joined
  // with "|". The file is left on the record it held, with its buffers as
  // they were.
  std::vector<std::string> Records(uint16_t f) {
    std::vector<std::string> out;
    TempMarkValue mark = TempMark();
    StrDesc current = StrCopy(RecordBuffer(f, 1));
    StrDesc old = StrCopy(RecordBuffer(f, 2));
    const uint16_t key = CurrentKey(f);
    const bool held = FileCtrl(f)->last_outcome == 0;
    StrDesc held_key = StrCopy(KeyValue(f, key, 2));
    SetCurrentKey(f, 1);
    for (uint16_t o = FileMove(f, 36); o == 0; o = FileMove(f, 16)) {
      std::string line;
      const DictFileEntry* file = DictFile(f);
      for (uint16_t k = 1; k <= file->field_count; ++k) {
        if (k > 1) line += "|";
        line += qtest::S(StrTrim(FieldRaw(f, k, 1), 3));
      }
      out.push_back(line);
    }
    SetCurrentKey(f, key);
    if (held) {
      FileReadKey(f, key, held_key, 0);
      BufferRestore(f, current);
    } else {
      BufferSet(f, 1, current);
      BufferSet(f, 2, old);
    }
    TempRelease(mark);
    return out;
  }

  std::string Eval(const std::string& text) {
    TempMarkValue mark = TempMark();
    std::string out = qtest::S(EvaluateToText(Lit(text)));
    TempRelease(mark);
    return out;
  }

  std::string old_cwd_;
};
