#include "io/bitstring_file.h"

#include <stdexcept>
#include <string>
#include <string_view>

#include "core/errors.h"

// The bit-string format in memory: the parser and the formatter. Reading and
// writing files is bitstring_file.cpp's.

namespace allelon::io {

namespace {

// A bad word is quoted this far in its message: enough to recognise it, not
// so much that a file of binary junk floods the message box.
constexpr std::size_t kQuoteChars = 40;

// The separators of the word reader: blank, tab, the line ends of either
// form, vertical tab and form feed.
bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

BitStringParser::BitStringParser(int32_t max_rows, int32_t len) : max_rows_(max_rows), len_(len) {
  if (max_rows < 1 || len < 1) throw std::invalid_argument("BitStringParser: rows and length must be at least 1");
  out_.len = len;
}

bool BitStringParser::Feed(std::string_view piece) {
  if (done_ || finished_) return false;
  for (std::size_t at = 0; at < piece.size(); ++at) {
    const char c = piece[at];
    if (IsSeparator(c)) {
      if (in_word_) {
        EndWord();
        if (done_) {
          out_.bytes_read += at + 1;
          return false;
        }
      }
      if (c == '\n') {
        if (!after_cr_) ++line_;  // the LF of a CR LF ends no second line
        after_cr_ = false;
      } else if (c == '\r') {
        ++line_;
        after_cr_ = true;
      } else {
        after_cr_ = false;
      }
      continue;
    }
    after_cr_ = false;
    if (!in_word_) {
      in_word_ = true;
      word_chars_ = 0;
      word_bad_ = false;
      word_start_.clear();
      word_line_ = line_;
    }
    if (word_chars_ < static_cast<uint64_t>(len_)) {
      // Each character is a value of its own: '0' and '1', and also '2' ... '9'.
      if (c >= '0' && c <= '9') {
        out_.bits.push_back(static_cast<Bit>(c - '0'));
      } else {
        out_.bits.push_back(0);
        word_bad_ = true;
      }
    }
    if (word_start_.size() <= kQuoteChars) word_start_.push_back(c);  // one more shows it goes on
    ++word_chars_;
    // A bad word is reported as soon as enough of it is known to quote it.
    if (word_bad_ && word_start_.size() > kQuoteChars) FailWord();
    if (!word_bad_ && word_chars_ == static_cast<uint64_t>(len_) && out_.rows + 1 == max_rows_) {
      // The last row needed is complete; the rest of its word and of the
      // input are not used, so they are not read.
      ++out_.rows;
      in_word_ = false;
      done_ = true;
      out_.bytes_read += at + 1;
      return false;
    }
  }
  out_.bytes_read += piece.size();
  return true;
}

void BitStringParser::EndWord() {
  if (word_bad_ || word_chars_ < static_cast<uint64_t>(len_)) FailWord();
  in_word_ = false;
  if (++out_.rows == max_rows_) done_ = true;
}

void BitStringParser::FailWord() const {
  std::string quote;
  for (std::size_t k = 0; k < word_start_.size() && k < kQuoteChars; ++k) {
    const unsigned char c = static_cast<unsigned char>(word_start_[k]);
    quote.push_back(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?');
  }
  if (word_start_.size() > kQuoteChars) quote += "...";
  throw FileError("line " + std::to_string(word_line_) + ": \"" + quote + "\" is not a string of " +
                  std::to_string(len_) + (len_ == 1 ? " digit" : " digits"));
}

LoadedRows BitStringParser::Finish() {
  if (finished_) throw std::logic_error("BitStringParser::Finish called twice");
  finished_ = true;
  if (in_word_) EndWord();  // the last word needs no line end after it
  if (out_.rows == 0) throw FileError("The file holds no bit string: it is empty or only white space");
  return std::move(out_);
}

LoadedRows ParseBitStrings(std::string_view text, int32_t max_rows, int32_t len) {
  BitStringParser parser(max_rows, len);
  parser.Feed(text);
  return parser.Finish();
}

std::string FormatBitStrings(const Bit* rows, int32_t count, int32_t len) {
  std::string text;
  if (count <= 0 || len <= 0) return text;
  text.reserve(static_cast<std::size_t>(count) * (static_cast<std::size_t>(len) + 2));
  for (int32_t i = 0; i < count; ++i) {
    const Bit* row = rows + static_cast<std::size_t>(i) * len;
    for (int32_t k = 0; k < len; ++k) {
      if (row[k] < 10) {
        text.push_back(static_cast<char>('0' + row[k]));
      } else {
        text += std::to_string(row[k]);
      }
    }
    text += "\r\n";
  }
  return text;
}

}  // namespace allelon::io
