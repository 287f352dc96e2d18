// The total size of the volume mounted at a root path.
#pragma once

#include <cstdint>
#include <string>

namespace sumbrook {

// Bytes, or -1 when the volume cannot be asked (not mounted, not ready). Never shows anything.
std::int64_t VolumeSize(const std::string& root);

} // namespace sumbrook
