// SPDX-License-Identifier: MIT
#include "icon.hpp"

namespace tessolan {

const char icon_data[] =
#include "icon_data.inc"
    ;

tk::Photo get_photo_image4icon(Tcl_Interp* interp) { return tk::Photo::from_data(interp, icon_data, "gif"); }

}  // namespace tessolan
