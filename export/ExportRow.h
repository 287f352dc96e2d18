// One result as the exports write it: its kind, its status in words and the path it names.
#pragma once

#include "lists/RunResults.h"

#include <string_view>

namespace sumbrook {

struct TExportRow {
    TRowKind kind = TRowKind::Ok;
    std::string_view status;
    std::string_view path;
};

} // namespace sumbrook
