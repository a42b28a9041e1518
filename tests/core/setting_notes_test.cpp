// Settings with a defined but surprising result: the note that explains each,
// printed once by the batch runner naming its option, and the run itself as
// it was before any note was written (the results below are those of the
// program before the notes existed).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/setting_notes.h"
#include "test_support.h"

namespace allelon {
namespace {

using testing::Batch;
using testing::BatchResult;

struct NoteCase {
  std::vector<std::string> args;
  std::string note;    // the line on standard error, empty for none
  std::string result;  // the run's line on standard output
};

void PrintTo(const NoteCase& c, std::ostream* os) {
  for (const std::string& a : c.args) *os << a << ' ';
}

class SettingNoteTest : public ::testing::TestWithParam<NoteCase> {};

TEST_P(SettingNoteTest, NotesOnceAndKeepsTheRun) {
  const NoteCase& c = GetParam();
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--seed", "7"});
  const BatchResult r = Batch(args);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "seed,best_x,best_value\n" + c.result + "\n");
  if (c.note.empty()) {
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_EQ(r.err, "allelon-batch: note: " + c.note + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingNoteTest,
    ::testing::Values(
        NoteCase{{}, "", "7,27.421875,206.84697"},
        NoteCase{{"--crossover", "2"}, "--crossover: crossover rate 2 is above 1: every pair is crossed", "7,27.421875,206.84697"},
        NoteCase{{"--crossover", "-1"}, "--crossover: crossover rate -1 is below 0: no pair is crossed", "7,27.421875,206.84697"},
        NoteCase{{"--mutation", "-1"}, "--mutation: mutation rate -1 is below 0: no bit is flipped", "7,27.421875,206.84697"},
        NoteCase{{"--mutation", "5"}, "--mutation: mutation rate 5 is above 1: every bit is flipped in every generation",
                 "7,27.421875,206.84697"},
        NoteCase{{"--mutation", "0.005"},
                 "--mutation: mutation rate 0.005 is below 0.01: no bit is flipped (the rate counts in hundredths)",
                 "7,27.421875,206.84697"},
        NoteCase{{"--elite-rate", "2"}, "--elite-rate: elite rate 2 is above 1: every individual is kept as elite",
                 "7,27.578125,224.07878"},
        NoteCase{{"--selection", "tournament", "--tournament", "0"},
                 "--tournament: tournament size 0 is below 1: each parent is picked at random, as Random picks",
                 "7,27.96875,243.05501"},
        NoteCase{{"--selection", "tournament", "--tournament", "50"},
                 "--tournament: tournament size 50 is above the population size 30: the best individual wins nearly every tournament",
                 "7,27.421875,206.84697"},
        NoteCase{{"--low", "40", "--high", "30"}, "--low: x runs from 40 down to 30: the search looks at 30 < x ≤ 40",
                 "7,40,708.5529"},
        NoteCase{{"--expr", "1/(x-20)"}, "--expr: f is infinite at x = 20: a run that finds such a point keeps it as its best",
                 "7,20,inf"},
        NoteCase{{"--expr", "1/0"},
                 "--expr: f is infinite at every x: no point is better than another, so the result keeps its starting x of 0",
                 "7,0,inf"},
        NoteCase{{"--expr", "exp(1000)"},
                 "--expr: f is infinite at every x: no point is better than another, so the result keeps its starting x of 0",
                 "7,0,inf"}));

// An experiment prints each note once, not once per run.
TEST(SettingNotes, AnExperimentNotesOnce) {
  const BatchResult r = Batch({"--crossover", "2", "--runs", "3", "--seed", "7"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "allelon-batch: note: --crossover: crossover rate 2 is above 1: every pair is crossed\n");
}

// A panel that does not convert has no notes (draw's message speaks then);
// settings a run does not read have none either.
TEST(SettingNotes, OnlyForSettingsTheRunReads) {
  PanelSettings panel;
  panel.text(Setting::CrossoverRate) = "2";
  panel.text(Setting::PopulationSize) = "x";
  EXPECT_TRUE(SettingNotes(panel).empty());
  panel.text(Setting::PopulationSize) = "30";
  panel.method = SearchMethod::SAHC;
  EXPECT_TRUE(SettingNotes(panel).empty());
  panel.method = SearchMethod::GA;
  panel.text(Setting::TournamentSize) = "0";  // the roulette is chosen
  const std::vector<SettingNote> notes = SettingNotes(panel);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].setting, Setting::CrossoverRate);
}

}  // namespace
}  // namespace allelon
