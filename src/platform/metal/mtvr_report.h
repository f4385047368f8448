// Where the kit's own error reports go (MTVR_DEBUG): the engine's log once it installs itself, else standard
// error. Not part of the installed interface.
#pragma once

namespace mtvr {
void setReportSink(void (*sink)(const char* line));
// Adds a box (x0, y0, x1, y1) to *n boxes kept as at most max that do not overlap (boxes holds max + 1).
void joinBoxes(int (*boxes)[4], int* n, int max, const int box[4]);
}
