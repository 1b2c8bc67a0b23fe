// The values that open KRV.SV, by their number in the file: value 1 is its
// first value line (comments and empty lines are skipped). The server reads
// them in this order (server/config.cpp, whose test holds the two
// together), the station check and the spool rules name them by these
// words, and krv-fbb takes the input files and the output directory by
// their numbers.
#ifndef KRV_SUPPORT_CONFIG_VALUES_H_
#define KRV_SUPPORT_CONFIG_VALUES_H_

#include <array>

namespace krv {

enum class ConfigValue {
  kVacationInputFile = 1,
  kFileServerInputFile,
  kSpoolDir,
  kOutputDir,
  kMaxVacationMessages,
  kMaxErrors,
  kDefaultInvoice,
  kHoldFiles,
  kHoldDir,
  kLogEnabled,
};

// The value's number in the file.
constexpr int ValueNumber(ConfigValue value) {
  return static_cast<int>(value);
}

// What the station check calls each value, in file order.
constexpr std::array<const char*, 10> kConfigValueWords = {
    "vacation input file",   "File server input file",
    "spool directory",       "output directory",
    "max vacation messages", "server max errors",
    "invoice for new users", "hold files",
    "hold directory",        "log",
};
static_assert(kConfigValueWords.size() == ValueNumber(ConfigValue::kLogEnabled));

constexpr const char* ValueWords(ConfigValue value) {
  return kConfigValueWords[static_cast<std::size_t>(ValueNumber(value) - 1)];
}

}  // namespace krv

#endif  // KRV_SUPPORT_CONFIG_VALUES_H_
