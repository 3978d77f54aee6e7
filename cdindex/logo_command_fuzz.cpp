// logo_command_fuzz.cpp
//
// The logo's command comes from the CD's OEM options: any bytes are split into a program and
// its arguments. Checks: no argument keeps a double quote, a line without quotes and blanks is
// one argument as it is, and quoting every argument again and joining them with blanks splits
// back into the same arguments.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cdindex/main_form.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> args = SplitCommandLine(line);
  std::string joined;
  for (const std::string& arg : args) {
    if (arg.find('"') != std::string::npos) std::abort();
    if (!joined.empty()) joined += ' ';
    joined += '"' + arg + '"';
  }
  if (!line.empty() && line.find_first_of("\" \t") == std::string::npos &&
      (args.size() != 1 || args[0] != line)) {
    std::abort();
  }
  if (SplitCommandLine(joined) != args) std::abort();
  return 0;
}
