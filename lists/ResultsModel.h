// The results of a verification as a page draws them: the rows' lines, and the markers beside
// them. A row keeps the first marker put on it, whatever comes later; a marker may name a row that
// holds no line (yet). The results view draws by these rules and the headless page keeps its
// rows by them, so both show one run alike.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sumbrook {

class TResultMarkers {
public:
    void Clear() { m_markers.clear(); }
    // Puts image on row unless the row has a marker; true when it was put.
    bool Set(int row, int image) { return m_markers.try_emplace(row, image).second; }
    std::optional<int> At(int row) const;
    std::size_t Count() const { return m_markers.size(); }
    bool operator==(const TResultMarkers&) const = default;

private:
    std::map<int, int> m_markers;
};

struct TResultsModel {
    // The view holds one empty row when made, and a first result goes below it.
    std::vector<std::string> rows{""};
    TResultMarkers markers;
};

} // namespace sumbrook
