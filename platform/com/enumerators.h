// enumerators.h
//
// The standard enumerators of connection points and of connections: each lists what it was
// given when made, holding a reference on every item, and hands out further references from
// Next. A clone starts where its original stands.
//
// One enumerator belongs to one thread at a time.
#pragma once

#include <vector>

#include "platform/com/com.h"

namespace platform::com {

// A new enumerator over `points` (one reference each is taken); the caller owns the result.
HRESULT NewConnectionPointEnumerator(const std::vector<IConnectionPoint*>& points,
                                     IEnumConnectionPoints** enumerator);
// A new enumerator over `connections` (a reference on each sink is taken).
HRESULT NewConnectionEnumerator(const std::vector<CONNECTDATA>& connections,
                                IEnumConnections** enumerator);

}  // namespace platform::com
