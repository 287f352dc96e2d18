/*
 * Counts the processors this process may use: the CPUs in its affinity mask, or the hardware count
 * if that is unavailable, capped by the tightest cgroup v2 CPU quota found from its own cgroup up
 * to the root. The result is never below 1.
 */
#include "Processors.h"

#include <charconv>
#include <fstream>
#include <sched.h>
#include <string>
#include <thread>

namespace sumbrook {

namespace {

// The least any cgroup from this process's own up to the root allows; 0 for no limit.
unsigned quotaProcessors() {
    std::ifstream cgroups("/proc/self/cgroup");
    std::string line;
    std::string path;
    // The unified hierarchy's line: "0::/user.slice/…".
    while (std::getline(cgroups, line))
        if (line.starts_with("0::")) {
            path = line.substr(3);
            break;
        }
    // With no unified-hierarchy line, no quota is looked for and the affinity count stands.
    if (path.empty())
        return 0;
    unsigned least = 0;
    for (;;) {
        std::ifstream file("/sys/fs/cgroup" + path + "/cpu.max");
        std::string cpuMax;
        if (file && std::getline(file, cpuMax)) {
            const unsigned allowed = ProcessorsOfQuota(cpuMax);
            if (allowed > 0 && (least == 0 || allowed < least))
                least = allowed;
        }
        // Checked after the read, so the root's own cpu.max is read once before the walk ends.
        if (path.empty() || path == "/")
            return least;
        const std::size_t slash = path.rfind('/');
        // One level up each pass: "/a/b" becomes "/a", and "/a" becomes "/".
        path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
}

} // namespace

unsigned ProcessorsOfQuota(std::string_view cpuMax) {
    const std::size_t space = cpuMax.find(' ');
    if (space == std::string_view::npos)
        return 0;
    const std::string_view quotaText = cpuMax.substr(0, space);
    std::string_view periodText = cpuMax.substr(space + 1);
    while (!periodText.empty() && (periodText.back() == '\n' || periodText.back() == ' '))
        periodText.remove_suffix(1);
    unsigned long long quota = 0;
    unsigned long long period = 0;
    const auto number = [](std::string_view text, unsigned long long& value) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        return error == std::errc() && end == text.data() + text.size();
    };
    // "max 100000" fails the number check, so no limit is returned.
    if (!number(quotaText, quota) || !number(periodText, period) || quota == 0 || period == 0)
        return 0;
    // Rounded up: quota 150000 over period 100000 gives (150000 + 99999) / 100000 = 2.
    return static_cast<unsigned>((quota + period - 1) / period);
}

unsigned UsableProcessors() {
    unsigned usable = 0;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (::sched_getaffinity(0, sizeof mask, &mask) == 0)
        usable = static_cast<unsigned>(CPU_COUNT(&mask));
    // This fallback applies when the affinity call failed or reported no CPUs.
    if (usable == 0)
        usable = std::thread::hardware_concurrency();
    if (const unsigned quota = quotaProcessors(); quota > 0 && quota < usable)
        usable = quota;
    return usable > 0 ? usable : 1;
}

} // namespace sumbrook
