#pragma once

// The user options record handed in by the host (see runtime/optionsrecords.h).
#include "runtime/optionsrecords.h"
