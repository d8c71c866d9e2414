// The code layer's members and types written as JSON elements in the pretty style, from texts
// of their keys prepared once per array.
#pragma once

#include <span>

#include "model/code_layer.h"
#include "model/json_writer.h"

namespace aw::cli::run {

// Write `elements` as elements of the array that `w` (pretty style) has open, after the elements
// written so far (`first`: the first of them is the array's first), with exactly the bytes the
// element's record writer makes. The elements and the texts they hold must stay unchanged while
// it runs: a text found plain in one element is not looked at again in the next.
void write_member_elements(model::JsonTextWriter& w,
                           std::span<const model::MemberElement> members,
                           bool first);
void write_type_elements(model::JsonTextWriter& w,
                         std::span<const model::TypeElement> types,
                         bool first);

}  // namespace aw::cli::run
