// The set of files one configuration load read, kept in path order without duplicates.
#pragma once

#include <filesystem>
#include <vector>

namespace aw::config {

// Compares two paths component by component (bytes); repeated separators and "." components
// do not make two paths differ. Negative, zero or positive.
int compare_source_paths(const std::filesystem::path& a, const std::filesystem::path& b);

// Inserts the path into the ordered set unless an equal path is already there.
void add_source(std::vector<std::filesystem::path>& sources, const std::filesystem::path& path);

}  // namespace aw::config
