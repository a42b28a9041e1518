#include "cli/landscape_command.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <new>
#include <sstream>

#include "cli/output_set.h"
#include "cli/run_options.h"
#include "experiment/usable_cores.h"
#include "core/errors.h"
#include "core/settings.h"
#include "io/bitstring_file.h"
#include "landscape/landscape.h"

namespace allelon::cli {

namespace {



std::string OptimaTable(const landscape::Landscape& l) {
  std::ostringstream text;
  text << "coding,x,f,kind,basin_points\n";
  for (const landscape::Figures& f : l.figures) {
    const char* word = landscape::NeighbourhoodWord(f.neighbourhood);
    auto row = [&](const landscape::LocalOptimum& o) {
      text << word << ',' << FloatText(o.x) << ',' << FloatText(o.f) << ',' << (o.strict ? "strict" : "weak") << ','
           << o.basin_points << '\n';
    };
    // By x: the optima come by point, and x falls as the point rises when
    // --low is above --high.
    if (!f.optima.empty() && f.optima.front().x > f.optima.back().x) {
      std::for_each(f.optima.rbegin(), f.optima.rend(), row);
    } else {
      std::for_each(f.optima.begin(), f.optima.end(), row);
    }
  }
  return text.str();
}

}  // namespace

std::string ExactText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

bool LandscapeOptions::Given() const { return landscape_option->count() > 0 || optima_option->count() > 0; }

void AddLandscapeOptions(CLI::App& app, LandscapeOptions& o) {
  o.landscape_option = app.add_flag("--landscape", o.landscape,
                                    "print the exact landscape of f on the grid of 2^bits points, one CSV row for "
                                    "each neighbourhood (binary, gray, integer): the optimum, the local optima, the share "
                                    "of steepest-ascent climbs that reach the optimum, FDC and autocorrelation; "
                                    "run nothing")
                           ->group(kLandscape);
  o.optima_option = app.add_option("--landscape-optima", o.optima_path,
                                   "with --landscape, write every local optimum of each neighbourhood to FILE "
                                   "(coding,x,f,kind,basin_points)")
                        ->option_text("FILE")
                        ->group(kLandscape);
}

int LandscapeCommand(const RunOptions& base, const LandscapeOptions& o, const std::string& jobs_text,
                     const std::string& others, std::ostream& out, std::ostream& err) {
  if (!o.landscape) {
    err << "allelon-batch: --landscape-optima: goes with --landscape\n";
    return 2;
  }
  if (!others.empty()) {
    err << "allelon-batch: --landscape: prints the landscape of one problem and runs nothing; " << others
        << " does not go with it\n";
    return 2;
  }
  for (const CLI::Option* option : {base.history_option, base.load_option, base.save_option}) {
    if (option->count() > 0) {
      err << "allelon-batch: --landscape: prints the landscape of one problem and runs nothing; "
          << option->get_name() << " does not go with it\n";
      return 2;
    }
  }
  int threads = experiment::UsableCores();
  if (!jobs_text.empty()) {
    int64_t v = 0;
    const auto res = std::from_chars(jobs_text.data(), jobs_text.data() + jobs_text.size(), v);
    if (res.ec != std::errc() || res.ptr != jobs_text.data() + jobs_text.size() || v < 1 || v > 4096) {
      err << "allelon-batch: --jobs: '" << jobs_text << "' is not a whole number from 1 to 4096\n";
      return 2;
    }
    threads = static_cast<int>(v);
  }
  ProblemSettings problem;
  try {
    problem = ReadRunSettings(base.panel).problem;
  } catch (const ConversionError& e) {
    err << "allelon-batch: " << OptionName(e.setting()) << ": " << e.what() << '\n';
    return 2;
  } catch (const SettingError& e) {
    err << "allelon-batch: " << OptionName(e.setting()) << ": " << e.what() << '\n';
    return 2;
  }
  if (problem.bit_length > landscape::kMaxBits) {
    const std::string why = *landscape::Refusal(problem);
    err << "allelon-batch: --landscape: " << static_cast<char>(std::toupper(why[0])) << why.substr(1) << '\n';
    return 2;
  }
  if (o.optima_option->count() > 0) {
    const std::string why = Unwritable(o.optima_path);
    if (!why.empty()) {
      err << "allelon-batch: --landscape-optima: cannot write '" << o.optima_path << "': " << why << '\n';
      return 1;
    }
  }

  landscape::Landscape l;
  try {
    landscape::Options options;
    options.threads = threads;
    options.list_optima = o.optima_option->count() > 0;
    l = landscape::OfProblem(problem, options);
  } catch (const std::bad_alloc&) {
    err << "allelon-batch: --landscape: " << (uint64_t{1} << problem.bit_length)
        << " points need more memory than can be allocated (about "
        << (landscape::BytesNeeded(problem.bit_length) >> 20) << " MB)\n";
    return 1;
  } catch (const std::invalid_argument& e) {
    err << "allelon-batch: --landscape: " << e.what() << '\n';
    return 2;
  } catch (const std::exception& e) {
    err << "allelon-batch: --landscape: " << e.what() << '\n';
    return 1;
  }

  if (o.optima_option->count() > 0) {
    try {
      io::WriteFileAtomically(o.optima_path, OptimaTable(l));
    } catch (const std::exception& e) {
      err << "allelon-batch: --landscape-optima: cannot write '" << o.optima_path << "': " << e.what() << '\n';
      return 1;
    }
  }
  out << "coding,points,f_opt,x_opt,global_points,optima_strict,optima_weak,sahc_global_basin,fdc,"
         "autocorrelation_1,correlation_length\n";
  for (const landscape::Figures& f : l.figures) {
    out << landscape::NeighbourhoodWord(f.neighbourhood) << ',' << f.points << ',' << FloatText(f.f_opt) << ','
        << FloatText(f.x_opt) << ',' << f.global_points << ',' << f.optima_strict << ',' << f.optima_weak << ','
        << ExactText(f.sahc_global_basin) << ',' << ExactText(f.fdc) << ',' << ExactText(f.autocorrelation_1) << ','
        << ExactText(f.correlation_length) << '\n';
  }
  out.flush();
  return 0;
}

}  // namespace allelon::cli
