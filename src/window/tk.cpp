// SPDX-License-Identifier: MIT
#include "tk.hpp"

#include <tk.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <utility>

namespace tk {

namespace {

// Tcl 8.6 keeps a character beyond U+FFFF (an emoji, say) as two 3-byte surrogates, which
// no file system or terminal takes for UTF-8. Text therefore crosses between this program
// and Tcl through Tcl's utf-8 encoding, which turns those into 4-byte sequences and back.
class Utf8 {
 public:
  Utf8() : encoding_(Tcl_GetEncoding(nullptr, "utf-8")) {}
  ~Utf8() { Tcl_FreeEncoding(encoding_); }
  Utf8(const Utf8&) = delete;
  Utf8& operator=(const Utf8&) = delete;
  Tcl_Encoding get() const noexcept { return encoding_; }

 private:
  Tcl_Encoding encoding_;
};

class DString {
 public:
  DString() noexcept { Tcl_DStringInit(&string_); }
  ~DString() { Tcl_DStringFree(&string_); }
  DString(const DString&) = delete;
  DString& operator=(const DString&) = delete;
  Tcl_DString* get() noexcept { return &string_; }

 private:
  Tcl_DString string_;
};

Tcl_Obj* new_string(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw Error("a text of " + std::to_string(text.size()) + " bytes is too long for Tcl");
  }
  DString internal;
  Tcl_ExternalToUtfDString(Utf8().get(), text.data(), static_cast<int>(text.size()), internal.get());
  return Tcl_NewStringObj(Tcl_DStringValue(internal.get()), Tcl_DStringLength(internal.get()));
}

std::string utf8_of(const char* bytes, int length) {
  DString external;
  Tcl_UtfToExternalDString(Utf8().get(), bytes, length, external.get());
  return std::string(Tcl_DStringValue(external.get()), static_cast<std::size_t>(Tcl_DStringLength(external.get())));
}

Error error_of(Tcl_Interp* interp) { return Error(Obj::from(Tcl_GetObjResult(interp)).text()); }

Obj run(Tcl_Interp* interp, Tcl_Obj* const* words, std::size_t count) {
  if (Tcl_EvalObjv(interp, static_cast<int>(count), words, TCL_EVAL_GLOBAL) != TCL_OK) {
    throw error_of(interp);
  }
  return Obj::from(Tcl_GetObjResult(interp));
}

Obj make_list(Tcl_Obj* const* elements, std::size_t count) {
  return Obj::from(Tcl_NewListObj(static_cast<int>(count), elements));
}

// Tcl command procedure of every command made by create_command: runs the C++ function and
// turns an exception into the command's error result.
int run_command(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  const auto& command = *static_cast<Command*>(data);
  try {
    Tcl_ResetResult(interp);
    command(std::span<Tcl_Obj* const>(objv + 1, static_cast<std::size_t>(objc - 1)));
    return TCL_OK;
  } catch (const std::exception& e) {
    Tcl_SetObjResult(interp, new_string(e.what()));
    return TCL_ERROR;
  } catch (...) {
    // No exception may unwind through Tcl's C frames.
    Tcl_SetObjResult(interp, Tcl_NewStringObj("the command failed for a reason it did not tell", -1));
    return TCL_ERROR;
  }
}

void delete_command(ClientData data) { delete static_cast<Command*>(data); }

}  // namespace

Obj::Obj(Tcl_Obj* value) noexcept : obj_(value) {
  if (obj_ != nullptr) Tcl_IncrRefCount(obj_);
}
Obj::Obj(const char* text) : Obj(new_string(text)) {}
Obj::Obj(std::string_view text) : Obj(new_string(text)) {}
Obj::Obj(const std::string& text) : Obj(new_string(text)) {}
Obj::Obj(int value) : Obj(Tcl_NewIntObj(value)) {}
Obj::Obj(double value) : Obj(Tcl_NewDoubleObj(value)) {}
Obj Obj::from(Tcl_Obj* value) { return Obj(value); }

Obj::~Obj() {
  if (obj_ != nullptr) Tcl_DecrRefCount(obj_);
}
Obj::Obj(Obj&& other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}
Obj& Obj::operator=(Obj&& other) noexcept {
  if (this != &other) {
    if (obj_ != nullptr) Tcl_DecrRefCount(obj_);
    obj_ = std::exchange(other.obj_, nullptr);
  }
  return *this;
}

std::string Obj::text() const {
  if (obj_ == nullptr) return {};
  int length = 0;
  const char* bytes = Tcl_GetStringFromObj(obj_, &length);
  return utf8_of(bytes, length);
}

int Obj::integer(Tcl_Interp* interp) const {
  int value = 0;
  if (obj_ == nullptr || Tcl_GetIntFromObj(interp, obj_, &value) != TCL_OK) {
    throw Error("expected an integer but got \"" + text() + "\"");
  }
  return value;
}

double Obj::real(Tcl_Interp* interp) const {
  double value = 0;
  if (obj_ == nullptr || Tcl_GetDoubleFromObj(interp, obj_, &value) != TCL_OK) {
    throw Error("expected a number but got \"" + text() + "\"");
  }
  return value;
}

std::vector<Obj> Obj::elements(Tcl_Interp* interp) const {
  if (obj_ == nullptr) return {};
  int count = 0;
  Tcl_Obj** items = nullptr;
  if (Tcl_ListObjGetElements(interp, obj_, &count, &items) != TCL_OK) throw error_of(interp);
  std::vector<Obj> result;
  result.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) result.push_back(Obj::from(items[i]));
  return result;
}

Obj list(std::initializer_list<Arg> elements) {
  std::vector<Tcl_Obj*> objs;
  for (const Arg& element : elements) objs.push_back(element.get());
  return make_list(objs.data(), objs.size());
}

Obj list(const std::vector<Obj>& elements) {
  std::vector<Tcl_Obj*> objs;
  for (const Obj& element : elements) objs.push_back(element.get());
  return make_list(objs.data(), objs.size());
}

Obj call(Tcl_Interp* interp, std::initializer_list<Arg> words) {
  std::vector<Tcl_Obj*> objs;
  for (const Arg& word : words) objs.push_back(word.get());
  return run(interp, objs.data(), objs.size());
}

Obj call(Tcl_Interp* interp, const std::vector<Obj>& words) {
  std::vector<Tcl_Obj*> objs;
  for (const Obj& word : words) objs.push_back(word.get());
  return run(interp, objs.data(), objs.size());
}

std::string position(int x, int y) {
  std::string text(1, '+');
  text += std::to_string(x);
  text += '+';
  text += std::to_string(y);
  return text;
}

std::optional<Geometry> geometry_of(Tcl_Interp* interp, const std::string& window) {
  const std::string text = call(interp, {"wm", "geometry", window}).text();
  Geometry geometry;
  char x_sign = 0;
  char y_sign = 0;
  // Tk writes a position left of or above the screen as "+-5".
  if (std::sscanf(text.c_str(), "%dx%d%c%d%c%d", &geometry.width, &geometry.height, &x_sign, &geometry.x, &y_sign,
                  &geometry.y) != 6 ||
      x_sign != '+' || y_sign != '+') {
    return std::nullopt;
  }
  return geometry;
}

void eval_fixed(Tcl_Interp* interp, const char* script) {
  if (Tcl_EvalEx(interp, script, -1, TCL_EVAL_GLOBAL) != TCL_OK) throw error_of(interp);
}

void set_var(Tcl_Interp* interp, const char* name, const Obj& value) {
  if (Tcl_SetVar2Ex(interp, name, nullptr, value.get(), TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG) == nullptr) {
    throw error_of(interp);
  }
}

Obj get_var(Tcl_Interp* interp, const char* name) {
  Tcl_Obj* value = Tcl_GetVar2Ex(interp, name, nullptr, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
  if (value == nullptr) throw error_of(interp);
  return Obj::from(value);
}

void create_command(Tcl_Interp* interp, const char* name, Command command) {
  auto owned = std::make_unique<Command>(std::move(command));
  if (Tcl_CreateObjCommand(interp, name, run_command, owned.get(), delete_command) == nullptr) {
    throw Error(std::string("cannot create the Tcl command ") + name);
  }
  owned.release();
}

Interp::Interp() : interp_(Tcl_CreateInterp()) {
  if (interp_ == nullptr) throw Error("cannot create a Tcl interpreter");
}
Interp::~Interp() {
  if (interp_ != nullptr) Tcl_DeleteInterp(interp_);
}
Interp::Interp(Interp&& other) noexcept : interp_(std::exchange(other.interp_, nullptr)) {}
Interp& Interp::operator=(Interp&& other) noexcept {
  if (this != &other) {
    if (interp_ != nullptr) Tcl_DeleteInterp(interp_);
    interp_ = std::exchange(other.interp_, nullptr);
  }
  return *this;
}

Photo::Photo(Tcl_Interp* interp, std::string name) noexcept : interp_(interp), name_(std::move(name)) {}

Photo Photo::create(Tcl_Interp* interp, int width, int height) {
  Obj name = call(interp, {"image", "create", "photo", "-width", width, "-height", height});
  return Photo(interp, name.text());
}

Photo Photo::from_data(Tcl_Interp* interp, const Obj& data, const char* format) {
  Obj name = call(interp, {"image", "create", "photo", "-format", format, "-data", data});
  return Photo(interp, name.text());
}

Photo::~Photo() { release(); }
Photo::Photo(Photo&& other) noexcept
    : interp_(std::exchange(other.interp_, nullptr)), name_(std::exchange(other.name_, {})) {}
Photo& Photo::operator=(Photo&& other) noexcept {
  if (this != &other) {
    release();
    interp_ = std::exchange(other.interp_, nullptr);
    name_ = std::exchange(other.name_, {});
  }
  return *this;
}

void Photo::release() noexcept {
  // Tk deletes every image together with its main window; then there is nothing left to delete.
  if (interp_ != nullptr && !name_.empty() && !Tcl_InterpDeleted(interp_) && Tk_MainWindow(interp_) != nullptr) {
    Tcl_Obj* words[] = {Tcl_NewStringObj("image", -1), Tcl_NewStringObj("delete", -1),
                        Tcl_NewStringObj(name_.c_str(), static_cast<int>(name_.size()))};
    for (Tcl_Obj* word : words) Tcl_IncrRefCount(word);
    Tcl_EvalObjv(interp_, 3, words, TCL_EVAL_GLOBAL);
    for (Tcl_Obj* word : words) Tcl_DecrRefCount(word);
  }
  interp_ = nullptr;
  name_.clear();
}

HeldFont::HeldFont(Tcl_Interp* interp, const Obj& font) : font_(nullptr) {
  const Tk_Window main = Tk_MainWindow(interp);
  if (main == nullptr) throw Error("a font is loaded once Tk has opened the display");
  font_ = Tk_AllocFontFromObj(interp, main, font.get());
  if (font_ == nullptr) throw error_of(interp);
}
HeldFont::~HeldFont() {
  if (font_ != nullptr) Tk_FreeFont(font_);
}
HeldFont::HeldFont(HeldFont&& other) noexcept : font_(std::exchange(other.font_, nullptr)) {}

void report_in_background(Tcl_Interp* interp, const std::exception& error) {
  Tcl_SetObjResult(interp, Obj(error.what()).get());
  Tcl_BackgroundException(interp, TCL_ERROR);
}

void Photo::put(std::span<const std::uint8_t> pixels, int width, int height) {
  constexpr int channels = 3;
  if (interp_ == nullptr) throw Error("no photo image to put a picture into");
  if (width <= 0 || height <= 0 ||
      pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * channels) {
    throw Error("a picture for the photo image " + name_ + " has the wrong size");
  }
  Tk_PhotoHandle handle = Tk_FindPhoto(interp_, name_.c_str());
  if (handle == nullptr) throw Error("no photo image named " + name_);
  Tk_PhotoImageBlock block{};
  block.pixelPtr = const_cast<unsigned char*>(pixels.data());  // Tk only reads the block
  block.width = width;
  block.height = height;
  block.pixelSize = channels;
  block.pitch = width * channels;
  block.offset[0] = 0;
  block.offset[1] = 1;
  block.offset[2] = 2;
  // An alpha offset beyond the pixel tells Tk that the block has no alpha.
  block.offset[3] = channels;
  if (Tk_PhotoPutBlock(interp_, handle, &block, 0, 0, width, height, TK_PHOTO_COMPOSITE_SET) != TCL_OK) {
    throw error_of(interp_);
  }
}

}  // namespace tk
