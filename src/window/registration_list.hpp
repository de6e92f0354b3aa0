// SPDX-License-Identifier: MIT
// The start-up steps that build the registration list; start-up (main_window.cpp) runs them
// in this order, with its own steps between them. The list's operations are in
// window_state.hpp.
#pragma once

namespace tessolan {

// Creates tv in frame_bottom with its columns, headings and widths.
void create_registration_list();

// Prints the names of the widget themes, selects the plain default theme and styles the
// headings and rows.
void style_registration_list();

// Draws a ring in theme_string over the list's border while the list has the keyboard focus,
// as the buttons draw theme_string rings; without the focus the border shows as before.
void style_list_focus_ring();

// Creates the empty-list hint inside the list, not yet shown.
void create_empty_list_hint();

// Fills file_64_images with 32 blank previews and inserts the 32 rows.
void fill_registration_list();

// Creates h_scr and v_scr and couples them with the list.
void create_scroll_bars();

// Packs v_scr, h_scr and the list, in this order.
void arrange_registration_list();

}  // namespace tessolan
