// How many processors this process may use: those of its affinity mask (as taskset and the
// service manager set it), fewer where a control group's CPU quota allows less time than that.
#pragma once

#include <string_view>

namespace sumbrook {

// At least 1.
unsigned UsableProcessors();

// The processors a cgroup v2 "cpu.max" line allows ("QUOTA PERIOD", in microseconds), rounded
// up; 0 for no limit ("max …") or a line that says nothing readable.
unsigned ProcessorsOfQuota(std::string_view cpuMax);

} // namespace sumbrook
