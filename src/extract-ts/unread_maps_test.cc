// The warning that names the package maps a run leaves unread.
#include "extract-ts/unread_maps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace aw::ts {
namespace {

// Each case hands a list of maps and an import count to unread_maps_message and compares the whole
// returned text, so any change in wording, grouping, order or punctuation fails here. The cases
// are plain rows of input and expected text run by one loop. No file system or resolver takes
// part, because the function works on the given values alone.
TEST(UnreadMaps, GroupsByTheOptionThatReadsThemSortedAndCut) {
  using F = MapField;
  using O = MapOption;
  struct Case {
    std::vector<UnreadMap> maps;
    std::size_t imports;
    std::string want;
  };
  // The part shared by the expected texts; what follows it starts with "it" for one import and
  // "them" for more, matching the verb before it.
  const std::string head = " to nothing because the package maps that would resolve ";
  // The second case gives its maps out of order, so the sorting by option, field and package has
  // to happen inside the function. The third has seven packages, of which five are shown and two
  // counted.
  for (const Case& c : std::vector<Case>{
           {{{"zod", F::kExports, O::kExportsFields, {}}},
            1,
            "1 import resolves" + head +
                "it are not read under this run's resolver settings: "
                "enhancedResolveOptions.exportsFields [\"exports\"] reads the \"exports\" of zod"},
           {{{"b", F::kExports, O::kConditionNames, {"require"}},
             {"app", F::kImports, O::kConditionNames, {"import"}},
             {"a", F::kExports, O::kConditionNames, {"import", "require"}},
             {"self", F::kExports, O::kBoth, {"import"}},
             {"zod", F::kExports, O::kExportsFields, {}}},
            7,
            "7 imports resolve" + head +
                "them are not read under this run's resolver settings: "
                "enhancedResolveOptions.exportsFields [\"exports\"] reads the \"exports\" of zod; "
                "enhancedResolveOptions.conditionNames with \"import\" and \"require\" reads the "
                "\"exports\" of a and b and the \"imports\" of app; "
                "enhancedResolveOptions.exportsFields [\"exports\"] and conditionNames with "
                "\"import\" read the \"exports\" of self"},
           {{{"p7", F::kExports, O::kExportsFields, {}},
             {"p1", F::kExports, O::kExportsFields, {}},
             {"p3", F::kExports, O::kExportsFields, {}},
             {"p2", F::kExports, O::kExportsFields, {}},
             {"p6", F::kExports, O::kExportsFields, {}},
             {"p4", F::kExports, O::kExportsFields, {}},
             {"p5", F::kExports, O::kExportsFields, {}}},
            9,
            "9 imports resolve" + head +
                "them are not read under this run's resolver settings: "
                "enhancedResolveOptions.exportsFields [\"exports\"] reads the \"exports\" of "
                "p1, p2, p3, p4, p5 and 2 more"},
       }) {
    // The rows have no names, so a failure is told apart by its expected text.
    SCOPED_TRACE(c.want);
    EXPECT_EQ(unread_maps_message(c.maps, c.imports), c.want);
  }
}

}  // namespace
}  // namespace aw::ts
