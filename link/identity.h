#pragma once

#include "link/exchange.h"

// Asks the instrument who it is ("id"): the kind 3, 4 or 8, or 0 when the
// query fails or the answer is none of the three. A kind-8 instrument has no
// simple mode, so program mode 2 becomes 9.
int QueryIdentity(Exchanger& exchange);
