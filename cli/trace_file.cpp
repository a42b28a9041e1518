#include "cli/trace_file.h"

#include <bit>
#include <charconv>

#include "core/errors.h"
#include "core/format.h"

namespace allelon::cli {

namespace {

// Numbers as the batch runner writes them elsewhere (the shortest text
// that reads back the same); the texts nan, inf and -inf, which JSON has
// no number for, as strings.
void Number(std::string& s, const std::string& text) {
  const bool finite = text != "nan" && text != "inf" && text != "-inf";
  if (!finite) s += '"';
  s += text;
  if (!finite) s += '"';
}
void Single(std::string& s, float v) { Number(s, ShortestText(v)); }
void Double(std::string& s, double v) { Number(s, ShortestText(v)); }
void Integer(std::string& s, int64_t v) { s += std::to_string(v); }

void Row(std::string& s, const Bit* row, int32_t len) {
  s += '"';
  for (int32_t k = 0; k < len; ++k) s += static_cast<char>('0' + row[k]);
  s += '"';
}

// "bits": "0110" or "gene": 1.5, then x and f.
void Individual(std::string& s, bool real, const Bit* row, int32_t len, float gene, float x, float f) {
  if (real) {
    s += "\"gene\":";
    Single(s, gene);
  } else {
    s += "\"bits\":";
    Row(s, row, len);
  }
  s += ",\"x\":";
  Single(s, x);
  s += ",\"f\":";
  Single(s, f);
}

}  // namespace

std::optional<TraceSteps> ParseTraceSteps(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  auto whole = [](const char* from, const char* to) -> std::optional<int64_t> {
    int64_t v = 0;
    if (from == to || *from == '+' || *from == '-') return std::nullopt;
    const auto r = std::from_chars(from, to, v);
    if (r.ec != std::errc() || r.ptr != to || v < 1) return std::nullopt;
    return v;
  };
  const auto a = whole(text.data(), text.data() + colon);
  const auto b = whole(text.data() + colon + 1, text.data() + text.size());
  if (!a || !b || *a > *b) return std::nullopt;
  return TraceSteps{*a, *b};
}

std::string GenerationLine(const GenerationTrace& t) {
  std::string s;
  s.reserve(static_cast<std::size_t>(t.pop) * (2 * static_cast<std::size_t>(t.len) + 160) + 64);
  s += "{\"generation\":";
  Integer(s, t.generation);
  s += ",\"population\":[";
  for (int32_t i = 0; i < t.pop; ++i) {
    if (i > 0) s += ',';
    s += '{';
    Individual(s, t.real, t.Row(i), t.len, t.gene[i], t.x[i], t.f[i]);
    s += ",\"fitness\":";
    Single(s, t.fitness[i]);
    s += ",\"p\":";
    Double(s, t.p[i]);
    s += ",\"expected\":";
    Double(s, t.Expected(i));
    s += ",\"picked\":";
    Integer(s, t.picked[i]);
    s += '}';
  }
  s += "],\"children\":[";
  for (int32_t i = 0; i < t.pop; ++i) {
    const GenerationTrace::Child& c = t.children[i];
    if (i > 0) s += ',';
    s += "{\"parents\":[";
    Integer(s, c.parents[0]);
    if (c.parents[1] >= 0) {
      s += ',';
      Integer(s, c.parents[1]);
    }
    s += "],\"cut\":";
    if (c.cut >= 0) {
      Integer(s, c.cut);
    } else {
      s += "null";
    }
    s += ",\"mutated\":";
    if (t.real) {
      // The real coding's change: the gene before and after mutation.
      if (c.gene_mutated) {
        s += "{\"from\":";
        Single(s, c.gene_before);
        s += ",\"to\":";
        Single(s, t.child_gene[i]);
        s += '}';
      } else {
        s += "null";
      }
    } else {
      s += '[';
      bool first = true;
      for (uint32_t m = c.mutated; m != 0; m &= m - 1) {
        if (!first) s += ',';
        first = false;
        Integer(s, std::countr_zero(m));
      }
      s += ']';
    }
    s += ",\"elite\":";
    s += c.elite ? "true" : "false";
    s += ',';
    Individual(s, t.real, t.ChildRow(i), t.len, t.child_gene[i], t.child_x[i], t.child_f[i]);
    s += '}';
  }
  s += "]}\n";
  return s;
}

std::string PassLine(const PassTrace& t) {
  std::string s;
  auto point = [&](const Bit* row, float x, float f) {
    s += '{';
    Individual(s, false, row, t.len, 0, x, f);
    s += '}';
  };
  s += "{\"pass\":";
  Integer(s, t.pass);
  s += ",\"climber\":";
  Integer(s, t.climber);
  s += ",\"before\":";
  point(t.before_bits.data(), t.before_x, t.before_f);
  s += ",\"tried\":[";
  for (std::size_t k = 0; k < t.tried.size(); ++k) {
    const PassTrace::Neighbour& n = t.tried[k];
    if (k > 0) s += ',';
    s += "{\"bit\":";
    Integer(s, n.bit);
    s += ',';
    Individual(s, false, t.TriedRow(k), t.len, 0, n.x, n.f);
    s += ",\"accepted\":";
    s += n.accepted ? "true" : "false";
    s += '}';
  }
  s += "],\"after\":";
  point(t.after_bits.data(), t.after_x, t.after_f);
  s += ",\"restart\":";
  if (t.restart >= 0) {
    Integer(s, t.restart);
  } else {
    s += "null";
  }
  s += "}\n";
  return s;
}

void TraceFile::Put(const std::string& line) {
  if (failed_) return;
  try {
    file_.Write(line);
  } catch (const FileError& e) {
    failed_ = true;
    failure_ = e.what();
  }
}

void TraceFile::Commit() {
  if (failed_) throw FileError(failure_);
  file_.Commit();
}

}  // namespace allelon::cli
