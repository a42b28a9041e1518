// allelon-batch: one run, exactly as the window makes it after "draw" (or
// "Load") and "start" with the same seed, without a display.
#pragma once

#include <ostream>

namespace allelon {

// Exit status: 0 success, 2 bad usage or a setting that does not convert or
// is out of range, 1 a run that ends on an error or a file that cannot be
// read or written.
int RunBatch(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace allelon
