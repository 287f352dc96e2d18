// Fuzzes the profile reader: the first bytes choose a section and a key (each up to a NUL), the
// rest is the INI file they are looked up in.
#include "FuzzInput.h"
#include "platform/Profile.h"

#include <cstdlib>
#include <string_view>

using namespace sumbrook;

namespace {

// Takes bytes up to the next NUL (or the end) off the front of input.
std::string_view takeName(std::string_view& input) {
    const std::size_t end = input.find('\0');
    const std::string_view name = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view section = takeName(input);
    const std::string_view key = takeName(input);
    const TFuzzFile file(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    const TProfile profile(file.Path());
    const std::string value = profile.ReadString(section, key, "\x01missing");
    if (value != "\x01missing" && value.size() > TProfile::MaxValueLength)
        std::abort(); // values are cut to the buffer's size
    return 0;
}
