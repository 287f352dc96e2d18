// How many files this process may hold open: the soft limit raised as far as the hard one
// allows, and the descriptors still to spare below it, by which the digests size the files they
// keep open at once.
#pragma once

#include <cstddef>

namespace sumbrook {

// Raises the soft limit on open files to the hard one; where the system refuses, the limit
// stays as it was. Called once at start, before any thread is made.
void RaiseDescriptorLimit() noexcept;

// The descriptors this process may still open below its soft limit: the limit less those open
// now below it. As good as unbounded (SIZE_MAX) when there is no limit.
std::size_t DescriptorsToSpare() noexcept;

} // namespace sumbrook
