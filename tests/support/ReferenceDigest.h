// The plain digest the engine's results are held to: a file read from its start to its end in
// one pass on the calling thread, each piece fed as it comes to our MD5 component.
#pragma once

#include <optional>
#include <string>

namespace sumbrook::test {

// The 32-character upper-case digest of the file at path, as the runs write it; nothing when the
// file cannot be opened or a read fails. It takes no lock and looks nothing up first.
std::optional<std::string> ReferenceDigestOf(const std::string& path);

} // namespace sumbrook::test
