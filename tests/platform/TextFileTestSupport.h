// Helpers of the text file tests: catching an input/output error.
#pragma once

#include "platform/InOutError.h"

#include <functional>
#include <optional>
#include <string>

namespace sumbrook::test {

// The input/output error work throws, if any.
inline std::optional<EInOutError> IoErrorOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const EInOutError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace sumbrook::test
