// Counts heap allocations made by the calling thread between start and stop,
// so that tests can show that mixer-thread code allocates nothing.
#pragma once

namespace testsupport {

void startCountingAllocations();
// Returns the allocations made since startCountingAllocations.
long stopCountingAllocations();

}  // namespace testsupport
