// The entry to the configuration: a file path, or a text from standard input, to the normalised
// configuration or the first configuration error.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "config/config_file.h"
#include "config/configuration.h"
#include "config/load_options.h"

namespace aw::config {

// Loads the file at `path`: made canonical (else "cannot read {path as given}: {os message}"),
// read in the syntax its extension asks for (JavaScript without one), its layout resolved, then
// built. The result holds the canonical `path`, every file read in `sources` and the Node switch.
Result<Configuration> load_configuration_from_path(const std::string& path,
                                                   const LoadOptions& options);

// Loads a text in the caller's format; `folder` is where relative references resolve and names
// the text "{folder}/<stdin>" in messages. The result has no `path` and no `sources`.
Result<Configuration> load_configuration_from_text(std::string_view text,
                                                   ConfigurationFormat format,
                                                   const std::string& folder,
                                                   const LoadOptions& options);

}  // namespace aw::config
