#pragma once

#include <vector>

#include "qvn_Enums.h"

// The user options record handed in by the host: the service providers whose linked accounts a
// request asks for.
struct qvnUserOptions {
    std::vector<qvnServiceProvider> serviceProviders;
};
