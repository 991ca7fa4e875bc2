// The product wizard: button grids built from the product file, level by
// level, down to a product; then the line form with its keypad.
//
// Callers: the application dispatcher (mode WizzSelect), the order menu.
#pragma once

#include <cstdint>

#include "core/str_desc.h"

// The WizzSelect mode for a key prefix ("" the top level).
Status ProductWizard(StrDesc prefix);
