// Speed of one full redraw of a busy screen by the software renderer: the
// terminal's 240 x 294 screen with a window holding a grid of 30 product
// buttons (6 rows of 5), one of them focused, drawn at the screen's own size
// (what `shot` does), at twice and at three times its size (what a window on
// a desktop display shows). The goal is a redraw well under 2 ms. A last case
// changes one label per redraw, so one text is rasterised anew each time.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/ui.h"
#include "platform/ui_render.h"

namespace {

const char* const kProducts[] = {
    "Agua mineral", "Agua con gas", "Cola",        "Naranja",     "Lim\xF3n",     "T\xE9 fr\xEDo",
    "Cerveza",      "Sin alcohol",  "Vino tinto",  "Vino blanco", "Caf\xE9 solo", "Cortado",
    "Con leche",    "Capuchino",    "Infusi\xF3n", "Tostada",     "Croissant",    "Magdalena",
    "Bocadillo",    "S\xE1ndwich",  "Tortilla",    "Ensalada",    "Patatas",      "Calamares",
    "Croquetas",    "Flan",         "Helado",      "Tarta",       "Fruta",        "Yogur",
};

struct Screen {
  UiWindow window = 0;
  std::vector<UiWindow> buttons;

  Screen() {
    UiConfig c;
    c.backend = "headless";
    c.use_environment = false;
    UiInitWith(c);
    UiSetScreenSize(240, 294);
    UiRegisterClass("Grid", nullptr, 0);
    UiFontDesc f;
    f.face = "System";
    f.height = 26;
    f.width = 9;
    f.weight = 700;
    const UiFont font = UiCreateFont(f);
    UiCreateParams w;
    w.class_name = "Grid";
    w.text = " Pedidos  |  17/05/2024  |  Mesa 4";
    w.style = kUiWsCaption | kUiWsSysMenu | kUiWsVisible;
    w.ex_style = kUiWsExDlgModalFrame;
    w.x = 0, w.y = 0, w.width = 240, w.height = 294;
    window = UiCreateWindow(w);
    for (int i = 0; i < 30; ++i) {
      UiCreateParams b;
      b.class_name = "BUTTON";
      b.text = kProducts[i];
      b.style = kUiWsChild | kUiWsVisible | kUiWsTabStop;
      b.x = 3 + (i % 5) * 46, b.y = 3 + (i / 5) * 44, b.width = 44, b.height = 42;
      b.parent = window;
      b.id = 1500 + i;
      const UiWindow button = UiCreateWindow(b);
      UiSetFont(button, font);
      buttons.push_back(button);
    }
    UiSetFocus(buttons[7]);
  }
  ~Screen() { UiShutdown(); }
};

Screen& Up() {
  static Screen screen;
  return screen;
}

void BM_FullRedraw(benchmark::State& state) {
  Up();
  const double scale = static_cast<double>(state.range(0));
  UiPixels picture;
  for (auto _ : state) {
    UiRenderScreen(scale, &picture);
    benchmark::DoNotOptimize(picture.data.data());
  }
  state.SetLabel(std::to_string(picture.width) + "x" + std::to_string(picture.height));
}
BENCHMARK(BM_FullRedraw)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_FullRedrawOneLabelChanged(benchmark::State& state) {
  Screen& s = Up();
  UiPixels picture;
  int n = 0;
  for (auto _ : state) {
    UiSetText(s.buttons[3], "Cola " + std::to_string(n++));
    UiRenderScreen(2, &picture);
    benchmark::DoNotOptimize(picture.data.data());
  }
}
BENCHMARK(BM_FullRedrawOneLabelChanged)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
