// The bit-string files: one chromosome per line, its values written as
// decimal digits with nothing between them, every line ended by CR LF.
//
// Reading takes words separated by white space, each word giving one row from
// its first `len` characters. Nothing here touches a simulator: the functions
// take rows, a row length and a row count, so the parser can be fed any bytes
// (by the tests, by a fuzzer) and a file is checked completely before a
// caller builds anything from it. Every failure is a FileError whose message
// is fit to show the user as it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/population_store.h"

namespace allelon::io {

// The rows a file supplies, in file order: `rows` rows of `len` values each,
// row-major. A file may hold fewer rows than were asked for; never more.
struct LoadedRows {
  int32_t rows = 0;
  int32_t len = 0;
  std::vector<Bit> bits;
  // Bytes taken from the input before the last needed row was complete (or
  // the input ended): what the reading cost, whatever the input's size.
  uint64_t bytes_read = 0;

  const Bit* Row(int32_t i) const { return bits.data() + static_cast<std::size_t>(i) * len; }
};

// Parses bit-string text incrementally: feed it the input piece by piece
// until it says it needs no more, then call Finish. Memory stays bounded by
// the rows kept, however long a word or a file is.
class BitStringParser {
 public:
  // `max_rows` >= 1 rows of `len` >= 1 values (std::invalid_argument otherwise).
  BitStringParser(int32_t max_rows, int32_t len);

  // Takes the next piece of input. Returns false once every row it may keep
  // has been read: the rest of the input cannot change the result. Raises
  // FileError at the first word that cannot be a row.
  bool Feed(std::string_view piece);
  // Ends the input. Raises FileError when the input held no word at all, or
  // its last word cannot be a row. Returns the rows read.
  LoadedRows Finish();

 private:
  void EndWord();
  [[noreturn]] void FailWord() const;

  int32_t max_rows_;
  int32_t len_;
  LoadedRows out_;
  bool done_ = false;
  bool finished_ = false;

  // The word being read.
  bool in_word_ = false;
  uint64_t word_chars_ = 0;   // its length so far
  bool word_bad_ = false;     // a non-digit among its first len_ characters
  std::string word_start_;    // its first characters, kept for a message
  uint64_t word_line_ = 1;    // the line it is on

  uint64_t line_ = 1;
  bool after_cr_ = false;     // a CR just ended a line; an LF now belongs to it
};

// Parses a whole text held in memory (see BitStringParser).
LoadedRows ParseBitStrings(std::string_view text, int32_t max_rows, int32_t len);

// Opens and parses the file at `path`, reading no further than the rows need.
// A file that cannot be opened or read (missing, a folder, the empty name,
// no permission) raises FileError("Can't open file!").
LoadedRows ReadBitStringFile(const std::string& path, int32_t max_rows, int32_t len);

// The text of `count` rows of `len` values starting at `rows`, as written by
// Save: each value as a decimal number, each row ended by CR LF.
std::string FormatBitStrings(const Bit* rows, int32_t count, int32_t len);

// Replaces (or creates) the file at `path` with `contents` so that the file
// is either left as it was or holds the whole new text: the text goes to a
// temporary file in the same folder, is flushed to disk, and is renamed over
// `path`. An existing file keeps its permissions. One with other hard links,
// or whose owner or group the new file cannot be given, is instead written
// over in place once the temporary file holds the whole text, so its links,
// owner and group stay. Raises FileError("Cannot open output file") when the
// file cannot be created there (a missing folder, no permission, `path` a
// folder) or an existing file may not be written, before anything is
// written; or FileError naming the file and the cause when writing fails
// (and, if the old file was already being written over, naming the
// temporary file that holds the new text).
void WriteFileAtomically(const std::string& path, std::string_view contents);

// The same, for a text written piece by piece: the constructor makes the
// temporary file (raising what WriteFileAtomically raises before anything is
// written), Write adds to it, Commit puts it in place. A writer destroyed
// without Commit, or after a failure, leaves no temporary file and the file
// at `path` as it was.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(const std::string& path);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  void Write(std::string_view piece);
  // Everything Commit does before the file is put in place: the whole text
  // written and flushed to disk. Several files can so be made ready first and
  // then put in place together, the failures of a full disk all found before
  // any of them is. Commit finishes a writer not finished yet.
  void Finish();
  void Commit();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// --- A seam for the tests: the failures a full or broken disk gives. ---
// Overwrite is the writing of a file in place, after the temporary file.
enum class WriteStep { Write, Sync, Close, Rename, Overwrite };
// Called before each step of WriteFileAtomically; a non-zero result is taken
// as the errno that step failed with. Pass nullptr to remove it.
void SetWriteFaultForTesting(std::function<int(WriteStep)> fault);

}  // namespace allelon::io
