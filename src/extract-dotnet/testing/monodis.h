// Mono's disassembler as a test oracle: the lines it prints for one assembly.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace aw::dotnet::testing {

// The lines of `monodis {options} '{file}'` on standard output (standard error dropped); none
// when monodis cannot be started.
std::vector<std::string> monodis_lines(const std::string& options,
                                       const std::filesystem::path& file);

}  // namespace aw::dotnet::testing
