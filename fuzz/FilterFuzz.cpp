// Fuzzes the dialog filter-string helpers: the filter is split, turned into Qt's name filters,
// and used to complete file names. The first byte picks the chosen filter, the bytes up to the
// next NUL are the typed name, the rest is the filter string.
#include "platform/FileDialog.h"

#include <cstdlib>
#include <string_view>

using namespace sumbrook;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // -1 to 254: before the first, each choice, and past the last.
    const int chosen = static_cast<int>(data[0]) - 1;
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t end = input.find('\0');
    const std::string name(input.substr(0, end));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);

    TFileDialog dialog;
    dialog.Filter = std::string(input);
    dialog.DefaultExt = "md5";
    const std::vector<TFilterChoice> choices = ParseFilter(dialog.Filter);
    const QStringList qtFilters = QtNameFilters(dialog.Filter);
    (void)qtFilters;
    for (const int index : {chosen, 0, 1, static_cast<int>(choices.size())}) {
        const std::string completed = CompleteFileName(name, dialog, index);
        if (completed.compare(0, name.size(), name) != 0)
            std::abort(); // completing only ever adds to the typed name
    }
    return 0;
}
