#pragma once

namespace framework {

// The screen cursor while a slow setup step runs.
void showHourglass();

// Back to the default cursor: every override is dropped, not only the last one.
void resetCursor();

}  // namespace framework
