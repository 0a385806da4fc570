// The program's emblem: a globe with an airliner climbing across it, leaving a
// contrail, painted on the client's canvas. The same drawing at every size,
// with the finest details left out where they would only blur (the globe's
// grid below 32 px, the shadows below 48 px, the contrail at 16 px); below
// 32 px the airliner is larger and at 45 degrees, and at 16 px it is a table
// of pixels rather than a drawing.
#pragma once

#include "ico_write.h"

namespace vintra_icon {

// Paints the emblem at size x size pixels, 1..ICON_MAX_SIZE, transparent
// around it. The canvas holds 128 x 128 pixels, so larger sizes are painted a
// tile at a time; every pixel is an average of 4 x 4 samples of the drawing.
IconImage emblem_paint(int size);

}  // namespace vintra_icon
