// Counts the calls of brelImprta that the library makes; the calls go on
// to the string library.
#ifndef MORV_TEST_BREL_SPY_H
#define MORV_TEST_BREL_SPY_H

namespace brel_spy {
int imprta_calls();
void reset();
}  // namespace brel_spy

#endif
