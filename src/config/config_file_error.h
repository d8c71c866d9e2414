// The sentences of reading configuration files, extends entries and the key checks; they are
// variants of the one configuration error.
#pragma once

#include "config/configuration_error.h"
