// sumbrook-bench-window: the modes of sumbrook-bench that need the window or the export, which
// sumbrook-bench hands its command line over to; started by hand, it takes the same one.
//   sumbrook-bench export LIST.md5 csv|xlsx OUT
//   sumbrook-bench export --lines N csv|xlsx OUT
//   sumbrook-bench speed window     the window's creation run against the headless run
#include <cstdio>
#include <string>

namespace sumbrook {
// sumbrook-bench export LIST.md5 csv|xlsx OUT
int RunExportMode(int argc, char** argv);
// sumbrook-bench speed window (on an X display)
int RunWindowSpeedMode();
} // namespace sumbrook

int main(int argc, char** argv) {
    using namespace sumbrook;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "export")
        return RunExportMode(argc - 2, argv + 2);
    if (mode == "speed" && argc == 3 && std::string(argv[2]) == "window")
        return RunWindowSpeedMode();
    std::fprintf(stderr, "usage: sumbrook-bench export LIST.md5 csv|xlsx OUT\n"
                         "       sumbrook-bench export --lines N csv|xlsx OUT\n"
                         "       sumbrook-bench speed window\n");
    return 2;
}
