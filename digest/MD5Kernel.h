// The MD5 block transform of RFC 1321, with the implementations the processor may run it on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sumbrook {

enum class TMD5Kernel { Scalar, Avx512VL };

bool MD5KernelSupported(TMD5Kernel kernel);
// The kernel in use, chosen the first time it is asked: the one SUMBROOK_MD5_KERNEL names
// ("scalar", "avx512vl") when the processor has it, else the one measured faster here, the
// scalar one unless the other is clearly faster.
TMD5Kernel MD5Kernel();
// The kernel a name stands for, as SUMBROOK_MD5_KERNEL and the benchmark spell it.
std::optional<TMD5Kernel> MD5KernelNamed(std::string_view name);
const char* MD5KernelName(TMD5Kernel kernel);
// For tests and the benchmark: use this supported kernel from now on.
void SetMD5Kernel(TMD5Kernel kernel);

// Runs the 64-step compression over count consecutive 64-byte blocks, adding each result into
// state (words A, B, C, D).
void MD5CompressBlocks(std::uint32_t state[4], const unsigned char* blocks, std::size_t count);

} // namespace sumbrook
