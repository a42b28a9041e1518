// The GA's report of a generation, string by string (core/step_trace.h):
// built only for a listener that wants the generation, from copies taken
// between the operators, so the operators themselves run as they do
// without it.
#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <vector>

#include "ga/ga_engine.h"
#include "ga/parent_selection.h"

namespace allelon {

void ParentSelector::PickChances(double* p) const {
  const int32_t pop = state_.settings.problem.population_size;
  std::fill(p, p + pop, 0.0);
  // Random picks, the roulette with an unusable total and a tournament of
  // no entrants draw one index below the population.
  auto uniform = [&] {
    const DrawChance d(pop);
    for (int32_t i = 0; i < pop; ++i) p[i] = d.Of(i);
  };
  switch (state_.settings.ga.selection) {
    case SelectionMethod::Random:
      uniform();
      return;
    case SelectionMethod::Roulette: {
      if (roulette_bound_ == 0 || positive_.empty()) {
        uniform();
        return;
      }
      // A draw r below the bound picks positive_[j] for the count j of
      // running ends at or below r when r reaches that row's start, else the
      // last positive row (RouletteParent). The ends rise with j, so each j
      // takes an interval of draws.
      const int64_t bound = roulette_bound_;
      const DrawChance d(bound);
      const int32_t count = static_cast<int32_t>(positive_.size());
      std::vector<int64_t> ways(static_cast<std::size_t>(pop), 0);
      int64_t from = 0;
      for (int32_t j = 0; j <= count; ++j) {
        const int64_t end = j < count ? std::min<int64_t>(roulette_end_max_[j], bound) : bound;
        const int64_t to = std::max(from, end);
        if (j < count) {
          const int64_t start = std::clamp<int64_t>(roulette_starts_[j], from, to);
          ways[positive_.back()] += d.Ways(from, start);
          ways[positive_[j]] += d.Ways(start, to);
        } else {
          ways[positive_.back()] += d.Ways(from, to);
        }
        from = to;
      }
      for (int32_t i = 0; i < pop; ++i) p[i] = static_cast<double>(ways[i]) / static_cast<double>(d.m);
      return;
    }
    case SelectionMethod::Tournament: {
      const int32_t size = state_.settings.ga.tournament_size;
      if (size <= 0) {
        uniform();
        return;
      }
      // Entrants are drawn independently, row r with chance q_r; the winner
      // is the earliest entrant of the largest key. Row i wins when every
      // entrant's key is at most its own, some entrant's equals it, and the
      // first of those is i: ((B + T)^s - B^s) q_i / T, with B the chance of
      // a key below i's and T of a key equal to it.
      const DrawChance d(pop);
      std::vector<int32_t> order(static_cast<std::size_t>(pop));
      std::iota(order.begin(), order.end(), 0);
      std::stable_sort(order.begin(), order.end(),
                       [&](int32_t a, int32_t b) { return tournament_keys_[a] < tournament_keys_[b]; });
      const long double m = static_cast<long double>(d.m);
      long double below = 0;
      for (std::size_t g = 0; g < order.size();) {
        std::size_t e = g;
        int64_t tied = 0;
        while (e < order.size() && tournament_keys_[order[e]] == tournament_keys_[order[g]]) tied += d.Ways(order[e], order[e] + 1), ++e;
        const long double t = tied / m;
        const long double wins = std::pow(below + t, static_cast<long double>(size)) - std::pow(below, static_cast<long double>(size));
        for (std::size_t k = g; k < e; ++k) p[order[k]] = static_cast<double>(wins * (d.Ways(order[k], order[k] + 1) / m) / t);
        below += t;
        g = e;
      }
      return;
    }
  }
}

void GaEngine::TraceBefore(GenerationTrace& t) {
  const ProblemSettings& problem = state_.settings.problem;
  const PopulationStore& store = state_.store;
  const int32_t pop = problem.population_size, len = problem.bit_length;
  const std::size_t n = static_cast<std::size_t>(pop);
  t.generation = int64_t{carried_.generation} + 1;
  t.pop = pop;
  t.len = len;
  t.real = problem.coding == Coding::Real;
  t.parent_draws = 2 * int64_t{pop / 2};
  t.bits.assign(store.Bits.begin(), store.Bits.begin() + static_cast<std::ptrdiff_t>(n * len));
  t.gene.assign(store.RealGene.begin(), store.RealGene.begin() + pop);
  t.x.assign(store.XValue.begin(), store.XValue.begin() + pop);
  t.f.assign(store.FValue.begin(), store.FValue.begin() + pop);
  t.fitness.assign(store.Fitness.begin(), store.Fitness.begin() + pop);
}

void GaEngine::TraceChances(GenerationTrace& t) {
  const int32_t pop = state_.settings.problem.population_size;
  // A population of one breeds no pair and prepares nothing; the
  // preparation draws nothing, so doing it here changes no draw.
  if (pop / 2 == 0) selector_.Prepare();
  t.p.resize(static_cast<std::size_t>(pop));
  selector_.PickChances(t.p.data());
  trace_pairs_.resize(static_cast<std::size_t>(pop / 2));
}

void GaEngine::TraceBred(GenerationTrace& t) {
  const PopulationStore& store = state_.store;
  const int32_t pop = state_.settings.problem.population_size, len = state_.settings.problem.bit_length;
  trace_bred_bits_.assign(store.Bits.begin(), store.Bits.begin() + static_cast<std::ptrdiff_t>(std::size_t(pop) * len));
  t.children.assign(static_cast<std::size_t>(pop), GenerationTrace::Child{});
  for (int32_t i = 0; i < pop; ++i) t.children[i].gene_before = store.RealGene[i];
}

void GaEngine::TraceAfter(GenerationTrace& t) {
  const PopulationStore& store = state_.store;
  const int32_t pop = state_.settings.problem.population_size, len = state_.settings.problem.bit_length;
  const std::size_t cells = static_cast<std::size_t>(pop) * len;
  t.picked.assign(static_cast<std::size_t>(pop), 0);
  for (const ParentPair& pair : trace_pairs_) {
    ++t.picked[pair.first];
    ++t.picked[pair.second];
  }
  const int32_t bred = 2 * (pop / 2);
  const bool elitism = state_.settings.ga.elitism;
  // The elites' rows as SelectElites took them, from the fitness it read:
  // each slot copies the last row, in its order, of its group of equal fitness.
  const int32_t elite_start = elitism ? elitism_.elite_start() : pop;
  std::vector<int32_t> source(static_cast<std::size_t>(pop), -1);
  auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  for (int32_t i = pop - 1, group_end = pop - 1; i >= elite_start; --i) {
    if (!same(t.fitness[elitism_.ranked(i)], t.fitness[elitism_.ranked(group_end)])) group_end = i;
    source[i] = elitism_.ranked(group_end);
  }
  for (int32_t i = 0; i < pop; ++i) {
    GenerationTrace::Child& c = t.children[i];
    if (i >= elite_start) {
      c.parents[0] = source[i];
      c.elite = true;
    } else if (i >= bred) {
      c.parents[0] = i;  // an odd population's last row keeps its own
    } else {
      const ParentPair& pair = trace_pairs_[i / 2];
      c.parents[0] = i % 2 == 0 ? pair.first : pair.second;
      c.parents[1] = i % 2 == 0 ? pair.second : pair.first;
      c.cut = crossover_.Crosses(pair) ? pair.cut : -1;
    }
    const Bit* now = store.Bits.data() + static_cast<std::size_t>(i) * len;
    const Bit* was = trace_bred_bits_.data() + static_cast<std::size_t>(i) * len;
    uint32_t mask = 0;
    for (int32_t k = 0; k < len; ++k) mask |= now[k] != was[k] ? uint32_t{1} << k : 0u;
    c.mutated = mask;
    c.gene_mutated = std::bit_cast<uint32_t>(store.RealGene[i]) != std::bit_cast<uint32_t>(c.gene_before);
  }
  t.child_bits.assign(store.Bits.begin(), store.Bits.begin() + static_cast<std::ptrdiff_t>(cells));
  t.child_gene.assign(store.RealGene.begin(), store.RealGene.begin() + pop);
  t.child_x.assign(store.XValue.begin(), store.XValue.begin() + pop);
  t.child_f.assign(store.FValue.begin(), store.FValue.begin() + pop);
  t.child_fitness.assign(store.Fitness.begin(), store.Fitness.begin() + pop);
  trace_->GenerationTraced(t);
}

}  // namespace allelon
