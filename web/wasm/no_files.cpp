// The browser has no file system: a page loads and saves through the
// browser's own files (LoadText, SaveText), so the run layer's file paths
// refuse with the messages a file that cannot be opened gets.
#include "core/errors.h"
#include "io/bitstring_file.h"

namespace allelon::io {

LoadedRows ReadBitStringFile(const std::string&, int32_t, int32_t) { throw FileError("Can't open file!"); }

void WriteFileAtomically(const std::string&, std::string_view) { throw FileError("Cannot open output file"); }

}  // namespace allelon::io
