// The MD5 block transform of RFC 1321, with the implementations the processor may run it on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sumbrook {

enum class TMD5Kernel { Scalar, Avx512VL };

bool MD5KernelSupported(TMD5Kernel kernel);
// The kernel in use: the faster one on this processor, measured the first time it is asked.
TMD5Kernel MD5Kernel();
// For tests and the benchmark: use this supported kernel from now on.
void SetMD5Kernel(TMD5Kernel kernel);

// Runs the 64-step compression over count consecutive 64-byte blocks, adding each result into
// state (words A, B, C, D).
void MD5CompressBlocks(std::uint32_t state[4], const unsigned char* blocks, std::size_t count);

} // namespace sumbrook
