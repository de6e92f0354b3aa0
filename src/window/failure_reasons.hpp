// SPDX-License-Identifier: MIT
// Why the last drop or output failed, for the user to read: each file that could not be read
// or written gives one line, the same text as its console line, and the status line's
// tooltip lists them. The status texts themselves stay as short as they are.
#pragma once

#include <string_view>

namespace tessolan {

// Starts the reasons of a drop or an output afresh: none kept, and no tooltip on the status line.
void forget_failure_reasons();

// Prints `reason` (a file that could not be read or written, and why) as a console line and
// keeps it for the status line's tooltip.
void report_failure_reason(std::string_view reason);

// Gives the status line a tooltip listing the reasons kept since forget_failure_reasons, one
// a line, in the order they came; leaves it without one when there were none.
void show_failure_reasons();

}  // namespace tessolan
