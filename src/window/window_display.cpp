#include "window/window_display.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "capture/numbered_screenshot.h"
#include "capture/png_capture.h"
#include "files/quoted.h"
#include "window/sdl_library.h"

namespace torveld::window {
namespace {

// --scale beyond this would only ask the window system for the impossible.
constexpr int kLargestScale = 64;

uint32_t Argb(const display::PaletteEntry& entry) {
  return 0xFF000000u | (uint32_t{display::WidenComponent(entry.red)} << 16) |
         (uint32_t{display::WidenComponent(entry.green)} << 8) |
         uint32_t{display::WidenComponent(entry.blue)};
}

// Real pixels per window unit: 1 on most desktops, 2 on a doubled high-DPI one.
double PixelRatio(SDL_Window* window, SDL_Renderer* renderer) {
  int windowWidth = 0, windowHeight = 0, pixelWidth = 0, pixelHeight = 0;
  sdl().GetWindowSize(window, &windowWidth, &windowHeight);
  if (sdl().GetRendererOutputSize(renderer, &pixelWidth, &pixelHeight) != 0 || windowWidth <= 0) {
    return 1.0;
  }
  return static_cast<double>(pixelWidth) / windowWidth;
}

// The window's size in real pixels: --scale whole multiples, or the default.
// A --scale larger than the desktop is capped, with a note.
display::PixelSize WantedPixels(const WindowOptions& options, SDL_Window* window, double ratio) {
  SDL_Rect usable{0, 0, 1024, 768};
  const int displayIndex = std::max(0, sdl().GetWindowDisplayIndex(window));
  if (sdl().GetDisplayUsableBounds(displayIndex, &usable) != 0) {
    sdl().GetDisplayBounds(displayIndex, &usable);
  }
  const int desktopWidth = static_cast<int>(usable.w * ratio);
  const int desktopHeight = static_cast<int>(usable.h * ratio);
  if (options.scale > 0) {
    int scale = std::min(options.scale, kLargestScale);
    const int largest =
        display::LargestFittingScale(desktopWidth, desktopHeight, options.squarePixels);
    if (scale > largest) {
      std::fprintf(stderr, "torveld: --scale %d does not fit the desktop (%d x %d); using %d\n",
                   scale, desktopWidth, desktopHeight, largest);
      scale = largest;
    }
    return display::WholeMultiple(scale, options.squarePixels);
  }
  return display::DefaultWindowSize(desktopWidth, desktopHeight, options.squarePixels);
}

// Drivers that open no window anyone can see: they serve tests when asked
// for by name, but never stand in for a missing display.
bool DrawsNowhere(const std::string& driver) {
  return driver == "offscreen" || driver == "dummy" || driver == "evdev";
}

// Start the window system on the first driver that finds a display. A driver
// named in SDL_VIDEODRIVER is the user's choice and tried alone.
bool StartVideo(std::string* why) {
  if (const char* chosen = sdl().getenv("SDL_VIDEODRIVER"); chosen != nullptr && *chosen != 0) {
    if (sdl().InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    *why = sdl().GetError();
    return false;
  }
  // Without a runtime directory the Wayland client library can only fail,
  // and it says so on standard error first.
  const bool waylandPossible =
      sdl().getenv("WAYLAND_DISPLAY") != nullptr || sdl().getenv("XDG_RUNTIME_DIR") != nullptr;
  std::string firstError;
  for (int i = 0; i < sdl().GetNumVideoDrivers(); ++i) {
    const std::string driver = sdl().GetVideoDriver(i);
    if (DrawsNowhere(driver) || (driver == "wayland" && !waylandPossible)) continue;
    sdl().SetHint(SDL_HINT_VIDEODRIVER, driver.c_str());
    if (sdl().InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    if (!firstError.empty()) continue;
    const char* x11Display = sdl().getenv("DISPLAY");
    firstError = (driver == "x11" && x11Display != nullptr)
                     ? std::string("cannot open the X display ") + x11Display
                     : driver + ": " + sdl().GetError();
  }
  sdl().SetHint(SDL_HINT_VIDEODRIVER, nullptr);
  const bool noDisplaySet =
      sdl().getenv("DISPLAY") == nullptr && sdl().getenv("WAYLAND_DISPLAY") == nullptr;
  *why = noDisplaySet ? "no display: neither DISPLAY nor WAYLAND_DISPLAY is set"
                      : (firstError.empty() ? "no display found" : firstError);
  return false;
}

std::function<void()> displayLost;

// Xlib's handler of a broken connection to the X server: it must not return
// into Xlib, which would end the program itself with nothing finished.
extern "C" int OnConnectionLost(void*) {
  std::fputs("torveld: the window's display went away; the run ends here\n", stderr);
  if (displayLost) displayLost();
  std::fflush(nullptr);
  ::_exit(1);
}

// With SDL's X11 driver: the handler of a lost connection, in the X library
// SDL loaded (nothing is loaded here that is not loaded already; without the
// X library the window is not on X).
void HandleLostConnection() {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (x11 == nullptr) return;
  using Handler = int (*)(void*);
  auto setHandler = reinterpret_cast<Handler (*)(Handler)>(dlsym(x11, "XSetIOErrorHandler"));
  if (setHandler != nullptr) setHandler(OnConnectionLost);
  dlclose(x11);  // SDL holds it still
}

// Whether the window is on an X display where no window manager runs (none
// that announces itself as the desktop standards ask, which is the kind that
// acts on a full-screen request). Xlib is already loaded by SDL; its
// functions are taken from there, so nothing more is loaded or linked.
bool OnXWithoutWindowManager(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (sdl().GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return false;
  }
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (xlib == nullptr) return false;
  using InternAtom = Atom (*)(::Display*, const char*, Bool);
  using RootWindow = ::Window (*)(::Display*);
  using GetProperty = int (*)(::Display*, ::Window, Atom, long, long, Bool, Atom, Atom*, int*,
                              unsigned long*, unsigned long*, unsigned char**);
  using Free = int (*)(void*);
  auto internAtom = reinterpret_cast<InternAtom>(dlsym(xlib, "XInternAtom"));
  auto rootWindow = reinterpret_cast<RootWindow>(dlsym(xlib, "XDefaultRootWindow"));
  auto getProperty = reinterpret_cast<GetProperty>(dlsym(xlib, "XGetWindowProperty"));
  auto xFree = reinterpret_cast<Free>(dlsym(xlib, "XFree"));
  bool none = false;
  if (internAtom != nullptr && rootWindow != nullptr && getProperty != nullptr &&
      xFree != nullptr) {
    ::Display* display = info.info.x11.display;
    // The manager's own window, named on the root window while it runs.
    const Atom check = internAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    none = check == 0 ||
           getProperty(display, rootWindow(display), check, 0, 1, False, AnyPropertyType, &type,
                       &format, &count, &after, &data) != Success ||
           count == 0;
    if (data != nullptr) xFree(data);
  }
  dlclose(xlib);
  return none;
}

}  // namespace

void WhenDisplayLost(std::function<void()> finish) {
  displayLost = std::move(finish);
}

std::unique_ptr<WindowDisplay> OpenWindow(const WindowOptions& options) {
  // SDL is loaded here, when a window is wanted, and not at start-up.
  LoadSdl();
  // Signals keep their usual meaning; the window system must not turn them
  // into a close request.
  sdl().SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  sdl().SetHint(SDL_HINT_RENDER_VSYNC, "0");
  // A viewer waits for keys without end; the screen saver may come meanwhile.
  sdl().SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (std::string why; !StartVideo(&why)) throw std::runtime_error(why);
  // Hidden at one multiple of the screen until its real size is known.
  const display::PixelSize first = display::WholeMultiple(1, false);
  SDL_Window* window = sdl().CreateWindow(
      "Torveld", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, first.width, first.height,
      SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window == nullptr) {
    const std::string why = sdl().GetError();
    sdl().QuitSubSystem(SDL_INIT_VIDEO);
    throw std::runtime_error(why);
  }
  // No SDL_RENDERER_PRESENTVSYNC: a frame goes out the moment it is done.
  SDL_Renderer* renderer =
      sdl().CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
  if (renderer == nullptr) renderer = sdl().CreateRenderer(window, -1, 0);
  if (renderer == nullptr) {
    const std::string why = sdl().GetError();
    sdl().DestroyWindow(window);
    sdl().QuitSubSystem(SDL_INIT_VIDEO);
    throw std::runtime_error(why);
  }
  // Sizes are meant in real pixels; the window system counts in its units.
  const double ratio = PixelRatio(window, renderer);
  const display::PixelSize pixels = WantedPixels(options, window, ratio);
  sdl().SetWindowSize(window, std::max(1, static_cast<int>(std::lround(pixels.width / ratio))),
                      std::max(1, static_cast<int>(std::lround(pixels.height / ratio))));
  sdl().SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  sdl().SetWindowMinimumSize(window, 80, 50);
  HandleLostConnection();
  auto display = std::make_unique<WindowDisplay>(window, renderer, options);
  if (options.fullscreen) display->SetFullscreen(true);
  // Gamepads are welcome, not needed: a system where the interface cannot
  // start has a window all the same.
  sdl().InitSubSystem(SDL_INIT_GAMECONTROLLER);
  sdl().ShowWindow(window);
  sdl().StartTextInput();
  display->Repaint();
  return display;
}

WindowDisplay::WindowDisplay(SDL_Window* window, SDL_Renderer* renderer,
                             const WindowOptions& options)
    : window_(window), renderer_(renderer), options_(options), keys_(*this) {
  targetsSupported_ = sdl().RenderTargetSupported(renderer_) == SDL_TRUE;
  shownPalette_ = Registers();
}

WindowDisplay::~WindowDisplay() {
  keys_.CloseGamepads();
  sdl().QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  DropTextures();
  sdl().DestroyRenderer(renderer_);
  sdl().DestroyWindow(window_);
  sdl().QuitSubSystem(SDL_INIT_VIDEO);
  sdl().Quit();
}

void WindowDisplay::DropTextures() {
  if (intermediateTexture_ != nullptr) sdl().DestroyTexture(intermediateTexture_);
  if (screenTexture_ != nullptr) sdl().DestroyTexture(screenTexture_);
  intermediateTexture_ = nullptr;
  screenTexture_ = nullptr;
  intermediateSize_ = {};
}

void WindowDisplay::EnterGraphicsMode() {
  display::Display::EnterGraphicsMode();
  Present();
}

// The text screens of the way out are blank: the window shows black until it
// closes.
void WindowDisplay::EnterTextMode() {
  display::Display::EnterTextMode();
  Present();
}

void WindowDisplay::SetTextWidth80() {
  display::Display::SetTextWidth80();
  Present();
}

void WindowDisplay::ClearTextScreen() {
  display::Display::ClearTextScreen();
  Present();
}

void WindowDisplay::Present() {
  std::copy_n(FrameBuffer(), display::kFrameBytes, shown_.begin());
  shownPalette_ = Registers();
  shownMask_ = PixelMask();
  shownBlank_ = CurrentMode() != display::Mode::kGraphics;
  Render();
}

void WindowDisplay::Repaint() {
  Render();
}

display::ScreenPlacement WindowDisplay::Placement() const {
  int width = 0, height = 0;
  sdl().GetRendererOutputSize(renderer_, &width, &height);
  return display::PlaceScreen(width, height, options_.integerScaling, options_.squarePixels);
}

bool WindowDisplay::EnsureTextures(const display::ScreenPlacement& placement) {
  if (screenTexture_ == nullptr) {
    screenTexture_ =
        sdl().CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                            display::kScreenWidth, display::kScreenHeight);
    if (screenTexture_ == nullptr) return false;
    sdl().SetTextureScaleMode(screenTexture_, SDL_ScaleModeNearest);
  }
  const bool wantIntermediate = placement.smooth && targetsSupported_;
  if (!wantIntermediate || intermediateSize_ != placement.intermediate) {
    if (intermediateTexture_ != nullptr) sdl().DestroyTexture(intermediateTexture_);
    intermediateTexture_ = nullptr;
    intermediateSize_ = {};
  }
  if (wantIntermediate && intermediateTexture_ == nullptr) {
    intermediateTexture_ =
        sdl().CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                            placement.intermediate.width, placement.intermediate.height);
    if (intermediateTexture_ != nullptr) {
      sdl().SetTextureScaleMode(intermediateTexture_, SDL_ScaleModeLinear);
      intermediateSize_ = placement.intermediate;
    }
  }
  return true;
}

void WindowDisplay::Upload() {
  std::array<uint32_t, 256> colours;
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = Argb(shownPalette_[i]);
  void* pixels = nullptr;
  int pitch = 0;
  if (sdl().LockTexture(screenTexture_, nullptr, &pixels, &pitch) != 0) return;
  for (int y = 0; y < display::kScreenHeight; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
    const uint8_t* source = shown_.data() + y * display::kScreenWidth;
    // The DAC looks the index up through the pixel mask.
    for (int x = 0; x < display::kScreenWidth; ++x) row[x] = colours[source[x] & shownMask_];
  }
  sdl().UnlockTexture(screenTexture_);
}

// Whole multiples first, nearest neighbour, into the intermediate target;
// that smoothly onto the picture's rectangle. Without render targets (or with
// integer scaling) the screen goes straight to the rectangle, nearest.
void WindowDisplay::Render() {
  const display::ScreenPlacement placement = Placement();
  sdl().SetRenderTarget(renderer_, nullptr);
  sdl().SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  sdl().RenderClear(renderer_);
  if (!shownBlank_ && EnsureTextures(placement)) {
    Upload();
    const SDL_Rect picture{placement.picture.x, placement.picture.y, placement.picture.width,
                           placement.picture.height};
    bool drawn = false;
    if (intermediateTexture_ != nullptr &&
        sdl().SetRenderTarget(renderer_, intermediateTexture_) == 0) {
      sdl().RenderCopy(renderer_, screenTexture_, nullptr, nullptr);
      sdl().SetRenderTarget(renderer_, nullptr);
      drawn = sdl().RenderCopy(renderer_, intermediateTexture_, nullptr, &picture) == 0;
    }
    if (!drawn) sdl().RenderCopy(renderer_, screenTexture_, nullptr, &picture);
  }
  sdl().RenderPresent(renderer_);
}

namespace {

// The window's title with a note: one line, without its end, and of a
// length a title bar can hold.
std::string TitleWith(const std::string& note) {
  std::string line = note;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.rfind("torveld: ", 0) == 0) line.erase(0, 9);
  for (char& c : line) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  // No control character or invalid UTF-8 reaches the title bar.
  line = files::Quoted(line);
  constexpr size_t kLongest = 400;
  if (line.size() > kLongest) line = line.substr(0, kLongest) + "...";
  return line.empty() ? "Torveld" : "Torveld: " + line;
}

}  // namespace

void WindowDisplay::ShowNote(const std::string& line) {
  lastingNote_ = line;
  sdl().SetWindowTitle(window_, TitleWith(line).c_str());
}

void WindowDisplay::ShowPassingNote(const std::string& line) {
  sdl().SetWindowTitle(window_, TitleWith(line).c_str());
}

void WindowDisplay::ClearPassingNote() {
  sdl().SetWindowTitle(window_, TitleWith(lastingNote_).c_str());
}

void WindowDisplay::ToggleFullscreen() {
  SetFullscreen(!Fullscreen());
}

void WindowDisplay::SetFullscreen(bool on) {
  if (on == Fullscreen()) return;
  if (handFullscreen_) {  // back to the place and size it had
    sdl().SetWindowBordered(window_, SDL_TRUE);
    sdl().SetWindowSize(window_, windowed_.width, windowed_.height);
    sdl().SetWindowPosition(window_, windowed_.x, windowed_.y);
    handFullscreen_ = false;
  } else if (on && OnXWithoutWindowManager(window_)) {
    sdl().GetWindowPosition(window_, &windowed_.x, &windowed_.y);
    sdl().GetWindowSize(window_, &windowed_.width, &windowed_.height);
    SDL_Rect desktop{0, 0, windowed_.width, windowed_.height};
    sdl().GetDisplayBounds(std::max(0, sdl().GetWindowDisplayIndex(window_)), &desktop);
    sdl().SetWindowBordered(window_, SDL_FALSE);
    sdl().SetWindowPosition(window_, desktop.x, desktop.y);
    sdl().SetWindowSize(window_, desktop.w, desktop.h);
    handFullscreen_ = true;
  } else {
    sdl().SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }
  Repaint();
}

bool WindowDisplay::Fullscreen() const {
  return handFullscreen_ || (sdl().GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void WindowDisplay::ResetTextures() {
  DropTextures();
  Repaint();
}

std::string WindowDisplay::SaveScreenshot() {
  display::Palette palette = shownPalette_;
  std::array<uint8_t, display::kFrameBytes> picture{};
  if (shownBlank_) {
    palette.fill(display::PaletteEntry{});  // the blank text screen is black
  } else {
    for (int i = 0; i < display::kFrameBytes; ++i) picture[i] = shown_[i] & shownMask_;
  }
  if (options_.screenshotAspect) {
    const std::vector<uint8_t> large = display::AspectScreenshot(picture.data());
    return capture::SaveNumberedScreenshot(".", large.data(), display::kAspectShotWidth,
                                           display::kAspectShotHeight, palette, &nextScreenshot_);
  }
  return capture::SaveNumberedScreenshot(".", picture.data(), display::kScreenWidth,
                                         display::kScreenHeight, palette, &nextScreenshot_);
}

}  // namespace torveld::window
