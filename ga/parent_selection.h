// Parent selection for a generation's pairs: roulette on a * fitness + b,
// tournaments, or uniformly at random. A pair's draws come in a fixed order:
// the crossover cut, the crossover coin, then the two parents.
#pragma once

#include <cstdint>
#include <vector>

#include "core/search_state.h"

namespace allelon {

// v mod n for a draw v < 2^15 and 1 <= n <= 2^15, by a multiply: with
// m = floor(2^32 / n) + 1, v m / 2^32 exceeds v / n by less than 2^-17,
// too little to reach the next integer, so its integer part is v div n.
struct DrawRemainder {
  DrawRemainder() = default;
  explicit DrawRemainder(uint32_t divisor) : n(divisor), m((uint64_t{1} << 32) / divisor + 1) {}
  int32_t Of(uint32_t v) const { return static_cast<int32_t>(v - n * static_cast<uint32_t>((v * m) >> 32)); }
  uint32_t n = 1;
  uint64_t m = (uint64_t{1} << 32) + 1;
};

struct ParentPair {
  int32_t cut = 0;   // the crossover point, 0 ... len - 1
  int32_t coin = 0;  // 0 ... 9: the pair is crossed when below the rate's threshold
  int32_t first = 0, second = 0;
};

class ParentSelector {
 public:
  explicit ParentSelector(SearchState& state) : state_(state) {}

  // Works out what every pair of a generation shares (the roulette's
  // weights, the tournament's keys and draws) from the fitness as it stands.
  void Prepare();
  // The draws of pair a (0, 1, ... in order) of this generation.
  ParentPair NextPair(int32_t a);

  int32_t RoulettePick();
  int32_t TournamentPick();

  // p[i]: the exact probability that one parent draw of this generation
  // picks row i, with the draws the run's generator makes (after Prepare).
  void PickChances(double* p) const;

 private:
  void ComputeRouletteWeights();
  // Both fill the first n entries of the roulette's arrays and return n;
  // the double version returns -1 when it cannot give the same values.
  int32_t RouletteWeightsExtended();
  int32_t RouletteWeightsInDouble();
  void SetRouletteBound(float total);
  void ComputeTournamentKeys();
  void PrepareTournamentDraws();
  void PrepareRouletteDraws();
  // Makes the generation's draws for pairs of per_pair draws each: the cut,
  // the coin, then the picks' draws, each also taken below `below`.
  void StartBulkDraws(int32_t per_pair, uint32_t below);
  bool TakeBulkPair(int32_t a, ParentPair& pair);
  // The roulette's individual for the draw r below its bound, and for r
  // and the count j of running ends at or below it.
  int32_t RouletteIndex(int32_t r) const;
  int32_t RouletteParent(int32_t j, int32_t r) const;

  SearchState& state_;
  // Roulette: the indexes with a weight above 0. Draws are integers, so
  // r < v is r < ceil(v): both bounds are kept as integers (capped at
  // 2^31 - 1, beyond any draw) and searched without floats.
  std::vector<int32_t> positive_;
  std::vector<int32_t> roulette_starts_;   // ceil of their running starts c
  std::vector<int32_t> roulette_end_max_;  // ceil of the running maximum of c + w
  std::vector<float> roulette_weights_;              // the positive weights, in order
  std::vector<int32_t> pick_draws32_, pick_counts_;  // a generation's picks
  int32_t roulette_bound_ = 0;             // the draw's bound; 0 when the total is unusable
  // Tournaments: the fitness as ordered integers, one tournament's entrants.
  std::vector<uint32_t> tournament_keys_;
  std::vector<uint16_t> pick_draws_, pick_indexes_;
  // A generation's draws, made before its first pair where every pair takes
  // the same number of draws (the bit codings' roulette and tournaments).
  struct BulkDraws {
    bool ready = false;
    int32_t per_pair = 0, pairs = 0, next_pair = 0;
    uint32_t state = 0;  // the generator's state before pair next_pair
    std::vector<uint16_t> draws, indexes;
    std::vector<int32_t> parents;  // roulette: both parents of every pair
    DrawRemainder cut_below, coin_below;  // the cut's and the coin's remainders
  } bulk_;
};

// The tournament's winner among its entrants (size >= 1) in draw order: a
// later entrant wins only with a strictly larger key, so equal fitness keeps
// the earlier one and only a number beats NaN.
int32_t EarliestBest(const uint16_t* entrants, int32_t size, const uint32_t* key);

}  // namespace allelon
