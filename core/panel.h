// The settings a run reads, seen through a small interface: the window reads
// its widgets, the batch runner its options, the tests a plain struct.
#pragma once

#include <array>
#include <string>

namespace allelon {

enum class Coding { Binary = 0, Gray = 1, Real = 2 };                   // RadioGroup2
enum class FunctionChoice { Input = 0, Multimodal1 = 1, Multimodal2 = 2 };  // RadioGroup4
enum class SearchMethod { GA, SAHC, NAHC, RMHC };                       // RadioButton4 ... 7
enum class SelectionMethod { Roulette, Tournament, Random };           // RadioButton1 ... 3

// Edit boxes are numbered as on the window: Edit1 ... Edit18.
constexpr int kEditBoxCount = 18;

// What each box holds, in words a user understands (used in error messages).
const char* SettingName(int box);

class SimulatorPanel {
 public:
  virtual ~SimulatorPanel() = default;

  virtual std::string EditText(int box) const = 0;
  virtual void SetEditText(int box, const std::string& text) = 0;

  virtual Coding CodingChoice() const = 0;
  virtual FunctionChoice Function() const = 0;
  virtual SearchMethod Method() const = 0;
  virtual SelectionMethod Selection() const = 0;
  virtual bool EliteStrategy() const = 0;    // CheckBox1
  virtual bool Sharing() const = 0;          // CheckBox2
  virtual bool BlxAlphaChosen() const = 0;   // RadioButton8, else UNDX
  virtual bool UniformMutation() const = 0;  // RadioButton10, else normal

  // The decimal separator of the locale the panel's texts are written in.
  virtual char DecimalSeparator() const { return '.'; }
};

// A panel held in memory, starting from the window's defaults.
class PlainPanel : public SimulatorPanel {
 public:
  PlainPanel();

  std::array<std::string, kEditBoxCount + 1> edit;  // index 1 ... 18
  Coding coding = Coding::Binary;
  FunctionChoice function = FunctionChoice::Input;
  SearchMethod method = SearchMethod::GA;
  SelectionMethod selection = SelectionMethod::Roulette;
  bool elite = true;
  bool sharing = false;
  bool blx = true;
  bool uniform = true;
  char separator = '.';

  std::string EditText(int box) const override { return edit.at(box); }
  void SetEditText(int box, const std::string& text) override { edit.at(box) = text; }
  Coding CodingChoice() const override { return coding; }
  FunctionChoice Function() const override { return function; }
  SearchMethod Method() const override { return method; }
  SelectionMethod Selection() const override { return selection; }
  bool EliteStrategy() const override { return elite; }
  bool Sharing() const override { return sharing; }
  bool BlxAlphaChosen() const override { return blx; }
  bool UniformMutation() const override { return uniform; }
  char DecimalSeparator() const override { return separator; }
};

// The texts the window's edit boxes start with.
const std::array<const char*, kEditBoxCount + 1>& DefaultEditTexts();

}  // namespace allelon
