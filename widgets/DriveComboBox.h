// The drive box: the mounted volumes, each shown and chosen by its root path.
#pragma once

#include "platform/Volumes.h"

#include <QComboBox>
#include <string>
#include <vector>

namespace sumbrook {

class TDriveComboBox : public QComboBox {
    Q_OBJECT

public:
    // Lists the mounted volumes with "/" chosen.
    explicit TDriveComboBox(QWidget* parent = nullptr);

    // The root path of the volume chosen.
    std::string Drive() const;
    // Chooses the volume with that root, raising Change when that is another one; a root that
    // is not mounted changes nothing.
    void SetDrive(const std::string& root);

    // The root of the listed volume that holds folder.
    std::string VolumeOf(const std::string& folder) const;
    // Chooses the volume that holds folder without raising Change: the first choice, made
    // before the user sees the box.
    void StartOn(const std::string& folder);

    // Where the volume roots come from (MountedVolumeRoots unless changed); lists them anew.
    void SetVolumeSource(TVolumeSource source);

signals:
    // The user or SetDrive chose another volume.
    void Change();

protected:
    // Volumes come and go while the program runs: the list is read anew when it opens.
    void showPopup() override;

private:
    void fill(const std::string& chosen);
    int indexOf(const std::string& root) const;

    std::vector<std::string> m_roots; // one per item, in item order
    TVolumeSource m_volumeRoots = MountedVolumeRoots;
    bool m_programChooses = false;
};

} // namespace sumbrook
