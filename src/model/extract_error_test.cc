// Tests of the extraction error texts.
#include "model/extract_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace aw::model {
namespace {

// Checks the text of each alternative through display_extract_error and to_error, then the kind
// for one error of each sort. The row with byte 0xFF, which is not valid UTF-8, expects the
// replacement character U+FFFD in its place.
TEST(ExtractError, Texts) {
  struct Case {
    ExtractError error;
    std::string want;
  };
  const Case cases[] = {
      {{ExtractError::NoModules{}},
       "no modules found under the given roots; check the paths and the exclude patterns"},
      {{ExtractError::NoBuiltAssemblies{"/repo/src"}},
       "no built assemblies for /repo/src; run `dotnet build` first, or set "
       "languages.dotnet.configuration"},
      {{ExtractError::WindowsPdb{"bin/App.dll"}},
       "bin/App.dll has a Windows PDB; build with -p:DebugType=portable"},
      {{ExtractError::File{"a.dll", "access denied"}}, "a.dll: access denied"},
      {{ExtractError::File{"a\xFF.dll", "x"}}, "a\xEF\xBF\xBD.dll: x"},
      {{ExtractError::Io{std::error_code(ENOENT, std::generic_category())}}, std::strerror(ENOENT)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    // Starting from a filled string proves that the function appends and does not clear or
    // overwrite `out`.
    std::string out = "prefix:";
    display_extract_error(c.error, out);
    EXPECT_EQ(out, "prefix:" + c.want);
    EXPECT_EQ(to_error(c.error).message, c.want);
  }
  // The default error code is zero, so the kind must follow from the alternative alone.
  EXPECT_EQ(to_error({ExtractError::Io{}}).kind, ErrorKind::kIo);
  EXPECT_EQ(to_error({ExtractError::NoModules{}}).kind, ErrorKind::kInvalidInput);
}

}  // namespace
}  // namespace aw::model
