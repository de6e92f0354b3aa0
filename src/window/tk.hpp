// SPDX-License-Identifier: MIT
// The thin binding between this program and Tcl/Tk.
//
// Every value reaches Tcl as a Tcl_Obj of its own: a command is a sequence of words, each
// word one Obj, run with Tcl_EvalObjv, so no text from outside is ever parsed as script.
// Only fixed script text of this program may go through eval_fixed.
//
// Errors: every function here throws tk::Error (a std::runtime_error) whose what() is the
// interpreter's error text when Tcl reports a failure.
#pragma once

#include <tcl.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct Tk_Font_;

namespace tk {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An owned reference to one Tcl value; converts implicitly from text and numbers so that a
// command can be written as a braced list of its words. Text is UTF-8 both ways.
class Obj {
 public:
  Obj() noexcept = default;
  Obj(const char* text);
  Obj(std::string_view text);
  Obj(const std::string& text);
  Obj(int value);
  Obj(double value);
  // Takes a reference of its own to an existing value (e.g. an argument of a command).
  static Obj from(Tcl_Obj* value);
  ~Obj();
  Obj(const Obj&) = delete;
  Obj& operator=(const Obj&) = delete;
  Obj(Obj&& other) noexcept;
  Obj& operator=(Obj&& other) noexcept;

  Tcl_Obj* get() const noexcept { return obj_; }
  // The value as UTF-8 text.
  std::string text() const;
  // The value as an integer; throws Error when it is none.
  int integer(Tcl_Interp* interp) const;
  // The value as a floating-point number; throws Error when it is none.
  double real(Tcl_Interp* interp) const;
  // The value split as a Tcl list; throws Error when it is no list.
  std::vector<Obj> elements(Tcl_Interp* interp) const;

 private:
  explicit Obj(Tcl_Obj* value) noexcept;
  Tcl_Obj* obj_ = nullptr;
};

// One word of a command or element of a list: a new value made from text or a number, or
// an existing Obj, which is only referred to.
class Arg {
 public:
  Arg(const char* text) : owned_(text), obj_(owned_.get()) {}
  Arg(std::string_view text) : owned_(text), obj_(owned_.get()) {}
  Arg(const std::string& text) : owned_(text), obj_(owned_.get()) {}
  Arg(int value) : owned_(value), obj_(owned_.get()) {}
  Arg(double value) : owned_(value), obj_(owned_.get()) {}
  Arg(const Obj& value) noexcept : obj_(value.get()) {}
  Tcl_Obj* get() const noexcept { return obj_; }

 private:
  Obj owned_;
  Tcl_Obj* obj_;
};

// A window's position as `wm geometry` takes it: "+x+y", from the screen's top left corner
// (either may be negative on a screen of several monitors: "+-1280+0").
std::string position(int x, int y);

// A top-level window's size and position as `wm geometry` states them: its inside's size, and
// where its frame's top left corner stands; none for a position given from the right or the
// bottom edge.
struct Geometry {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
};
std::optional<Geometry> geometry_of(Tcl_Interp* interp, const std::string& window);

// A Tcl list made of the given elements.
Obj list(std::initializer_list<Arg> elements);
Obj list(const std::vector<Obj>& elements);

// Runs one command, words[0] being its name; returns its result.
Obj call(Tcl_Interp* interp, std::initializer_list<Arg> words);
Obj call(Tcl_Interp* interp, const std::vector<Obj>& words);

// Evaluates a fixed script written in this program; never pass text that holds outside values.
void eval_fixed(Tcl_Interp* interp, const char* script);

// Global Tcl variables.
void set_var(Tcl_Interp* interp, const char* name, const Obj& value);
Obj get_var(Tcl_Interp* interp, const char* name);

// Makes a C++ function a Tcl command. The function gets the arguments after the command name;
// an exception it throws becomes the command's Tcl error, with its what() as the message
// where it has one.
using Command = std::function<void(std::span<Tcl_Obj* const> args)>;
void create_command(Tcl_Interp* interp, const char* name, Command command);

// Reports the failure of work that an event started outside a Tcl command (an X or OLE event
// handler, an idle callback) as Tk does for a binding: the interpreter's background error
// handler gets error's text, and no exception unwinds into Tk's or the system's C code.
void report_in_background(Tcl_Interp* interp, const std::exception& error);

// An owned Tcl interpreter, deleted with its handle.
class Interp {
 public:
  Interp();
  ~Interp();
  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;
  Interp(Interp&& other) noexcept;
  Interp& operator=(Interp&& other) noexcept;
  Tcl_Interp* get() const noexcept { return interp_; }

 private:
  Tcl_Interp* interp_ = nullptr;
};

// A Tk photo image that this program created; the image is deleted with its handle.
class Photo {
 public:
  Photo() noexcept = default;
  // A new empty photo image of the given size.
  static Photo create(Tcl_Interp* interp, int width, int height);
  // A new photo image decoded by Tk from data, e.g. Base64 text of a GIF file.
  static Photo from_data(Tcl_Interp* interp, const Obj& data, const char* format);
  ~Photo();
  Photo(const Photo&) = delete;
  Photo& operator=(const Photo&) = delete;
  Photo(Photo&& other) noexcept;
  Photo& operator=(Photo&& other) noexcept;

  // The image's name, as Tk widgets refer to it; empty for a handle that holds no image.
  const std::string& name() const noexcept { return name_; }
  // Puts a picture of width x height pixels into the image with Tk_PhotoPutBlock; pixels holds
  // 3 bytes (RGB) per pixel, lines from the top, each line left to right.
  void put(std::span<const std::uint8_t> pixels, int width, int height);

 private:
  Photo(Tcl_Interp* interp, std::string name) noexcept;
  void release() noexcept;
  Tcl_Interp* interp_ = nullptr;
  std::string name_;
};

// A font that Tk keeps loaded while the handle lives. Tk loads a font for the first widget
// or `font measure` that needs it and unloads it once the last of them lets go; held, it is
// loaded once however many take it in turn. Released before the main window is destroyed,
// whose end takes Tk's fonts with it.
class HeldFont {
 public:
  // Loads font (a font's name or description) for the main window; throws Error when Tk has
  // no main window or takes font for no font.
  HeldFont(Tcl_Interp* interp, const Obj& font);
  ~HeldFont();
  HeldFont(const HeldFont&) = delete;
  HeldFont& operator=(const HeldFont&) = delete;
  HeldFont(HeldFont&& other) noexcept;
  HeldFont& operator=(HeldFont&& other) = delete;

 private:
  Tk_Font_* font_;  // a Tk_Font
};

}  // namespace tk
