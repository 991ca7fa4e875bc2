// The expression lines that the language benchmarks run, each with the Lua
// chunk that does the same work, so that quillon-eval and Lua 5.4 can be
// measured side by side on one workload.
//
// Seven kinds of line take turns: arithmetic with precedence, a number
// variable assigned from another, an integer variable from two others, a
// string variable built by concatenation and a substring, a condition over
// the three kinds of variable, a length, and an upper-casing built-in. Names
// come from pools of 16 per kind and the constants vary from line to line, so
// nearly every line is a text never seen before (no line is answered from a
// cache of earlier texts). The prologue gives every name a value first. The
// Lua chunk of an assignment returns the assigned value, as the language does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qbench {

struct Workload {
  std::vector<std::string> prologue;      // expression lines run first
  std::vector<std::string> lua_prologue;  // the same in Lua
  std::vector<std::string> lines;         // the measured expression lines
  std::vector<std::string> lua_lines;     // their Lua chunks
};

// A small deterministic generator (the same lines on every machine).
class LineRandom {
 public:
  explicit LineRandom(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  uint32_t Next(uint32_t bound) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_ % bound;
  }

 private:
  uint32_t state_;
};

inline Workload MakeWorkload(size_t count, uint32_t seed = 1) {
  constexpr uint32_t kNames = 16;
  Workload w;
  for (uint32_t i = 0; i < kNames; ++i) {
    const std::string k = std::to_string(i);
    w.prologue.push_back("I" + k + "=" + std::to_string(i + 3));
    w.lua_prologue.push_back("I" + k + "=" + std::to_string(i + 3));
    w.prologue.push_back("N" + k + "#=" + std::to_string(i) + ".25");
    w.lua_prologue.push_back("N" + k + "=" + std::to_string(i) + ".25");
    w.prologue.push_back("S" + k + "$='word" + k + "'");
    w.lua_prologue.push_back("S" + k + "='word" + k + "'");
  }
  LineRandom r(seed);
  auto n = [&r](uint32_t bound) { return std::to_string(r.Next(bound) + 1); };
  auto v = [&r](char kind) { return std::string(1, kind) + std::to_string(r.Next(kNames)); };
  w.lines.reserve(count);
  w.lua_lines.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string q;
    std::string lua;
    switch (i % 7) {
      case 0: {
        const std::string a = n(90), b = n(9), c = n(9), d = n(500), e = n(7), f = n(40), g = n(30),
                          h = n(5);
        q = a + "+" + b + "*" + c + "-" + d + "/" + e + "+(" + f + "-" + g + ")*" + h;
        lua = "return " + q;
        break;
      }
      case 1: {
        const std::string t = v('N'), s = v('N'), a = n(50);
        q = t + "#=" + s + "#/2+" + a + ".5";
        lua = t + "=" + s + "/2+" + a + ".5 return " + t;
        break;
      }
      case 2: {
        const std::string t = v('I'), a = v('I'), b = v('I'), c = n(20);
        q = t + "=" + a + "-" + b + "+" + c;
        lua = t + "=" + a + "-" + b + "+" + c + " return " + t;
        break;
      }
      case 3: {
        const std::string t = v('S'), s = v('S'), a = n(999), b = n(4);
        q = t + "$='ab" + a + "'+FN$MIDS(" + s + "$;" + b + ";5)";
        lua = t + "='ab" + a + "'..string.sub(" + s + "," + b + "," + b + "+4) return " + t;
        break;
      }
      case 4: {
        const std::string a = v('I'), x = n(20), b = v('N'), y = n(30), c = v('S'), z = n(16);
        q = a + ">" + x + "&&" + b + "#<" + y + "||" + c + "$=='word" + z + "'";
        lua = "return ((" + a + ">" + x + " and " + b + "<" + y + ") or " + c + "=='word" + z +
              "') and 1 or 0";
        break;
      }
      case 5: {
        const std::string s = v('S'), a = n(100);
        q = "FN#SLEN(" + s + "$)*" + a + "+" + v('I');
        lua = "return #" + s + "*" + a + "+" + q.substr(q.rfind('+') + 1);
        break;
      }
      default: {
        const std::string s = v('S'), a = n(99);
        q = "FN$CHNG(" + s + "$+'x" + a + "';'UCASE')";
        lua = "return string.upper(" + s + "..'x" + a + "')";
        break;
      }
    }
    w.lines.push_back(q);
    w.lua_lines.push_back(lua);
  }
  return w;
}

// The lines as one text, one per line (the prologue first).
inline std::string WorkloadText(const std::vector<std::string>& prologue,
                                const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : prologue)
    text += l + "\n";
  for (const std::string& l : lines)
    text += l + "\n";
  return text;
}

}  // namespace qbench
