// Runs monodis and splits what it prints into lines.
#include "extract-dotnet/testing/monodis.h"

#include <cstdio>
#include <sstream>

namespace aw::dotnet::testing {

std::vector<std::string> monodis_lines(const std::string& options,
                                       const std::filesystem::path& file) {
  // The options are passed on as written, so the shell splits several of them at the spaces.
  std::string command = "monodis ";
  if (!options.empty()) {
    command += options + " ";
  }
  command += "'" + file.string() + "' 2>/dev/null";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[1 << 16];
    std::size_t n = 0;
    // Output is read in blocks of up to 64 KiB until fread returns 0.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
      out.append(buf, n);
    }
    ::pclose(p);
  }
  std::vector<std::string> lines;
  std::istringstream in(out);
  // getline drops the newline, and a final newline adds no empty line.
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

}  // namespace aw::dotnet::testing
