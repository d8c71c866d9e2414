// Where a test binary finds the checked-out sources and its component's test data.
//
// Each test binary is given these in a unit of its own, written at configure time, so the
// absolute paths never appear on the command line of the other units: those stay the same in
// every clone and a compiler cache serves them to another checkout.
#pragma once

// The root of the source tree, without a trailing slash.
const char* aw_test_source_dir();
// The component's testdata folder, without a trailing slash.
const char* aw_test_testdata_dir();
