// The filter box: named masks to choose from; the chosen mask is set on the linked file list.
#pragma once

#include <QComboBox>
#include <QPointer>
#include <string>
#include <vector>

namespace sumbrook {

class TFileListBox;

// The 23 camera and image file patterns, joined by ";".
std::string ImageMask();
// The window's two choices in filter form: "All files (*.*)|*.*|Images (<mask>)|<mask>".
std::string FilterText();

class TFilterComboBox : public QComboBox {
    Q_OBJECT

public:
    // Starts with the single choice "All files (*.*)" / "*.*".
    explicit TFilterComboBox(QWidget* parent = nullptr);

    // Replaces the choices by the pairs of shown text and mask of filter, every item separated
    // from the next by "|", and chooses the first; the file list gets its mask.
    void SetFilter(const std::string& filter);
    // The mask of the choice shown; empty when there is none.
    std::string Mask() const;

    // The file list whose mask follows this box; it gets the current mask at once.
    void SetFileList(TFileListBox* fileList);

private:
    void applyMask();

    std::vector<std::string> m_masks; // one per item, in item order
    QPointer<TFileListBox> m_fileList;
    bool m_programChooses = false;
};

} // namespace sumbrook
