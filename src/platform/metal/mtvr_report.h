// Where the kit's own error reports go (MTVR_DEBUG): the engine's log once it installs itself, else standard
// error. Not part of the installed interface.
#pragma once

namespace mtvr {
void setReportSink(void (*sink)(const char* line));
}
