// SPDX-License-Identifier: MIT
#include "window_state.hpp"

namespace tessolan {

// Defines the shared window state; call runs commands in its current interpreter.
WindowState main_window;

tk::Obj call(std::initializer_list<tk::Arg> words) { return tk::call(main_window.interp, words); }

}  // namespace tessolan
