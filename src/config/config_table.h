#pragma once
// The ten settings of a configuration, each a key and a value, addressed by
// row number 1 to 10.
#include <array>
#include <string>

namespace gx5t {

enum ConfigRow : int {
  kRowPc = 1,
  kRowComPort = 2,
  kRowIndividualDataFile = 3,
  kRowIndividualDataStartPage = 4,
  kRowComSpeed = 5,
  kRowAppPrg = 6,
  kRowBo = 7,
  kRowPath = 8,
  kRowFlashWritingLastAddress = 9,
  kRowId = 10,
};

class ConfigTable {
 public:
  static constexpr int kRows = 10;
  // Sets the ten keys in row order; every value becomes empty.
  void SetKeys();
  const std::string& Key(int row) const { return rows_.at(row - 1).key; }
  const std::string& ConfigValue(int row) const { return rows_.at(row - 1).value; }
  void SetConfigValue(int row, std::string value) { rows_.at(row - 1).value = std::move(value); }

 private:
  struct Row {
    std::string key, value;
  };
  std::array<Row, kRows> rows_;
};

}  // namespace gx5t
