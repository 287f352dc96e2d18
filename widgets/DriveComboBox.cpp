/*
 * Keeps m_roots one per item in item order and rebuilds both in fill, from the volume source plus
 * the root to be chosen. fill runs under m_programChooses, so the index changes it causes raise no
 * Change; Change comes only from the user or from SetDrive's own setCurrentIndex. The volume list
 * is read anew on each call of fill: at start, on SetDrive of an unlisted root, on a new source
 * and when the popup opens.
 */
#include "DriveComboBox.h"

#include "FlagScope.h"
#include "platform/DisplayText.h"

#include <algorithm>
#include <utility>

namespace sumbrook {

TDriveComboBox::TDriveComboBox(QWidget* parent)
    : QComboBox(parent) {
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        // Program choices made inside fill are silenced here; any other index change is the user's
        // or SetDrive's.
        if (!m_programChooses)
            emit Change();
    });
    fill("/");
}

std::string TDriveComboBox::Drive() const {
    const int index = currentIndex();
    // With no item chosen the box reports "/".
    return index < 0 ? std::string("/") : m_roots[static_cast<std::size_t>(index)];
}

void TDriveComboBox::SetDrive(const std::string& root) {
    int index = indexOf(root);
    if (index < 0) {
        // An unlisted root may have been mounted since the last read: the list is refilled,
        // keeping the current volume chosen, and the root looked up again; still absent, nothing
        // changes.
        fill(Drive());
        index = indexOf(root);
    }
    if (index >= 0)
        setCurrentIndex(index); // raises Change through currentIndexChanged when it moves
}

std::string TDriveComboBox::VolumeOf(const std::string& folder) const {
    return VolumeRootOf(folder, m_roots);
}

void TDriveComboBox::StartOn(const std::string& folder) {
    // Uses the source's roots rather than m_roots, which may be stale before the first fill.
    fill(VolumeRootOf(folder, m_volumeRoots()));
}

void TDriveComboBox::SetVolumeSource(TVolumeSource source) {
    m_volumeRoots = std::move(source);
    fill(Drive());
}

void TDriveComboBox::showPopup() {
    fill(Drive());
    QComboBox::showPopup();
}

// Lists the volumes anew with chosen selected (kept in the list even when it is no longer
// mounted, so the choice never moves under the user). Raises no Change.
void TDriveComboBox::fill(const std::string& chosen) {
    std::vector<std::string> roots = m_volumeRoots();
    // Adding chosen before the sort and unique keeps it listed exactly once, even when it is not
    // mounted.
    roots.push_back(chosen);
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    const TFlagScope programChooses(m_programChooses);
    // Items are rebuilt only when the roots differ, so reopening the popup over unchanged volumes
    // does not clear and refill the box.
    if (roots != m_roots) {
        clear();
        for (const std::string& root : roots)
            addItem(DisplayName(root));
        m_roots = std::move(roots);
    }
    // chosen was put into m_roots above, so its index is never -1 here.
    setCurrentIndex(indexOf(chosen));
}

int TDriveComboBox::indexOf(const std::string& root) const {
    const auto found = std::find(m_roots.begin(), m_roots.end(), root);
    return found == m_roots.end() ? -1 : static_cast<int>(found - m_roots.begin());
}

} // namespace sumbrook
