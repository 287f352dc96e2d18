/*
 * Builds the image mask and the window's filter string, and keeps a combo box of named masks whose
 * chosen mask is set on the linked file list. m_masks holds one mask per item in item order.
 * SetFilter parses the text and mask pairs and fills the box under m_programChooses, so the index
 * change handler stays silent, then applies the first mask itself. A choice the user makes calls
 * applyMask through Guarded.
 */
#include "FilterComboBox.h"

#include "FileListBox.h"
#include "FlagScope.h"
#include "platform/ErrorReport.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace sumbrook {

std::string ImageMask() {
    // The camera formats of old, then the newer formats of phones and cameras.
    static constexpr std::array<std::string_view, 29> patterns{
        "*.tif", "*.jpg", "*.jpeg", "*.j2k", "*.jp2",  "*.dng",  "*.crw", "*.cr2", "*.mos", "*.raf",
        "*.k25", "*.kdc", "*.dcr",  "*.pxn", "*.mef",  "*.mrw",  "*.nef", "*.orf", "*.raw", "*.pef",
        "*.srf", "*.sr2", "*.arw",  "*.png", "*.heic", "*.heif", "*.cr3", "*.rw2", "*.avif"};
    std::string mask;
    // Patterns are joined in array order with ";" between them and none at the end.
    for (const std::string_view pattern : patterns) {
        if (!mask.empty())
            mask += ';';
        mask += pattern;
    }
    return mask;
}

std::string FilterText() {
    const std::string images = ImageMask();
    // The image mask serves both as the choice's shown text and as its mask.
    return "All files (*.*)|*.*|Images (" + images + ")|" + images;
}

TFilterComboBox::TFilterComboBox(QWidget* parent)
    : QComboBox(parent) {
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        // The user's choice: a folder that can no longer be read is reported, never thrown on.
        if (!m_programChooses)
            Guarded([this] { applyMask(); });
    });
    SetFilter("All files (*.*)|*.*");
}

void TFilterComboBox::SetFilter(const std::string& filter) {
    std::vector<std::string> texts, masks;
    // Parts alternate text, mask, text: "A|a|B" gives texts {"A", "B"} and masks {"a"}; a trailing
    // "|" yields one more empty part, and an empty filter yields no items.
    for (std::size_t start = 0, part = 0; !filter.empty() && start <= filter.size(); ++part) {
        const std::size_t end = std::min(filter.find('|', start), filter.size());
        (part % 2 == 0 ? texts : masks).push_back(filter.substr(start, end - start));
        start = end + 1;
    }
    masks.resize(texts.size()); // a text without its mask gets an empty one
    {
        const TFlagScope programChooses(m_programChooses);
        clear();
        for (const std::string& text : texts)
            addItem(QString::fromUtf8(text));
        // m_masks is replaced before an item is chosen, so Mask always indexes masks that match
        // the items.
        m_masks = std::move(masks);
        setCurrentIndex(0);
    }
    // Outside Guarded: a folder that cannot be re-listed throws to the caller of SetFilter.
    applyMask();
}

std::string TFilterComboBox::Mask() const {
    const int index = currentIndex();
    // No choice, as after an empty filter, gives an empty mask.
    return index < 0 ? std::string() : m_masks[static_cast<std::size_t>(index)];
}

void TFilterComboBox::SetFileList(TFileListBox* fileList) {
    m_fileList = fileList;
    applyMask();
}

void TFilterComboBox::applyMask() {
    // Set only when it differs, so re-applying the same mask does not re-list the folder.
    if (m_fileList && m_fileList->Mask() != Mask())
        m_fileList->SetMask(Mask());
}

} // namespace sumbrook
