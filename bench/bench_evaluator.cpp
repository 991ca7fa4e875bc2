// Speed of the expression evaluator: arithmetic with precedence, string
// concatenation with built-ins, a condition on variables, a bracket
// expansion, and one expression with 10 and with 1,000 variables of each
// kind defined (Variables/10 and Variables/1000: the names it reads and
// assigns are the newest ones). The runtime is brought up once for the whole
// program.
#include <benchmark/benchmark.h>

#include <string>

#include "core/dyn_strings.h"
#include "core/mem_pool.h"
#include "core/temp_stack.h"
#include "language/brackets.h"
#include "language/evaluator.h"
#include "language/variables.h"

namespace {

struct Runtime {
  Runtime() {
    MemConfigure(512, 64);
    InitVariables();
    DynSet(0, 4, Lit("ES"));
    const TempMarkValue mark = TempMark();
    Evaluate(Lit("A=7;B$='XYZ';C#=2.5"));
    TempRelease(mark);
  }
  ~Runtime() {
    ReleaseVariables();
    RuntimeMemoryShutdown();
  }
};

Runtime& Up() {
  static Runtime runtime;
  return runtime;
}

void BM_ArithmeticWithPrecedence(benchmark::State& state) {
  Up();
  const StrDesc text = Lit("2+3*4-10/4+(7-2)*3!1-8%25");
  for (auto _ : state) {
    const TempMarkValue mark = TempMark();
    benchmark::DoNotOptimize(Evaluate(text));
    TempRelease(mark);
  }
}
BENCHMARK(BM_ArithmeticWithPrecedence);

void BM_ConcatenationWithBuiltins(benchmark::State& state) {
  Up();
  const StrDesc text = Lit("'abc'+FN$TRIM('  xyz  ')+FN$MIDS('hello';2;3)");
  for (auto _ : state) {
    const TempMarkValue mark = TempMark();
    benchmark::DoNotOptimize(Evaluate(text));
    TempRelease(mark);
  }
}
BENCHMARK(BM_ConcatenationWithBuiltins);

void BM_ConditionWithVariables(benchmark::State& state) {
  Up();
  const StrDesc text = Lit("A>5&&B$=='XY*'||C#*2<1");
  for (auto _ : state)
    benchmark::DoNotOptimize(EvaluateCondition(text));
}
BENCHMARK(BM_ConditionWithVariables);

void BM_BracketExpansion(benchmark::State& state) {
  Up();
  const StrDesc text = Lit("Total: [C#*A] items of [B$] on [A+1]");
  for (auto _ : state) {
    const TempMarkValue mark = TempMark();
    benchmark::DoNotOptimize(ExpandBrackets(text, 0));
    TempRelease(mark);
  }
}
BENCHMARK(BM_BracketExpansion);

// An expression that reads an integer, a number and a string variable and
// assigns a number, with `count` variables of each kind defined before it
// (the ones it uses are the last created). The variables go again afterwards.
void BM_Variables(benchmark::State& state) {
  Up();
  const int count = static_cast<int>(state.range(0));
  const VarSnapshot snapshot = TakeSnapshot();
  for (int i = 0; i < count; ++i) {
    const std::string k = std::to_string(i);
    const std::string define =
        "I" + k + "=" + k + ";N" + k + "#=" + k + ".5;S" + k + "$='s" + k + "'";
    const TempMarkValue mark = TempMark();
    Evaluate(StrMake(define.data(), static_cast<uint16_t>(define.size())));
    TempRelease(mark);
  }
  const std::string a = std::to_string(count - 1);
  const std::string b = std::to_string(count - 2);
  const std::string text = "N" + a + "#=I" + a + "*N" + b + "#+FN#SLEN(S" + a + "$)";
  const StrDesc expression = StrMake(text.data(), static_cast<uint16_t>(text.size()));
  for (auto _ : state) {
    const TempMarkValue mark = TempMark();
    benchmark::DoNotOptimize(Evaluate(expression));
    TempRelease(mark);
  }
  RestoreSnapshot(snapshot);
}
BENCHMARK(BM_Variables)->Name("Variables")->Arg(10)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
