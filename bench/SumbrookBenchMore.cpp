// sumbrook-bench-more: the modes of sumbrook-bench that need more than Qt Core (the window, the
// export, OpenSSL as the speed reference), which sumbrook-bench hands its command line over to;
// started by hand, it takes the same one.
//   sumbrook-bench export LIST.md5 csv|xlsx OUT
//   sumbrook-bench export --lines N csv|xlsx OUT
//   sumbrook-bench verify-mixed [N] a verification of N mixed entries, checked row by row, timed
//   sumbrook-bench speed [PART...]  our speed against the reference, side by side, as ratios;
//                                   window: the window's creation run against the headless run
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace sumbrook {
// sumbrook-bench export LIST.md5 csv|xlsx OUT
int RunExportMode(int argc, char** argv);
// sumbrook-bench verify-mixed [N]
int RunMixedVerifyMode(int argc, char** argv);
// sumbrook-bench speed window (on an X display)
int RunWindowSpeedMode();
// sumbrook-bench speed [PART...], all but window
int RunSpeedMode(const std::vector<std::string>& parts);
} // namespace sumbrook

int main(int argc, char** argv) {
    using namespace sumbrook;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "export")
        return RunExportMode(argc - 2, argv + 2);
    if (mode == "verify-mixed")
        return RunMixedVerifyMode(argc - 2, argv + 2);
    if (mode == "speed") {
        // Part names measure those parts alone; window only when named, after the others.
        std::vector<std::string> parts(argv + 2, argv + argc);
        const auto window = std::remove(parts.begin(), parts.end(), "window");
        const bool withWindow = window != parts.end();
        parts.erase(window, parts.end());
        if (!withWindow || !parts.empty()) {
            const int code = RunSpeedMode(parts);
            if (code != 0 || !withWindow)
                return code;
        }
        return RunWindowSpeedMode();
    }
    std::fprintf(stderr, "usage: sumbrook-bench export LIST.md5 csv|xlsx OUT\n"
                         "       sumbrook-bench export --lines N csv|xlsx OUT\n"
                         "       sumbrook-bench verify-mixed [N]\n"
                         "       sumbrook-bench speed [PART...]\n"
                         "         PART: feed start-up one-file many-small many-tiny "
                         "many-large walk not-in-list window\n");
    return 2;
}
