// The marker images the results view draws in its gutter: image 0 a green square (file OK),
// image 1 a red square (error), image 2 an amber square (a file the list does not name), each
// 10 x 10 pixels inside a transparent 16 x 16 image.
#pragma once

#include <QObject>
#include <QPixmap>
#include <array>

namespace sumbrook {

class TImageList : public QObject {
    Q_OBJECT

public:
    static constexpr int Width = 16;
    static constexpr int Height = 16;

    explicit TImageList(QObject* parent = nullptr);

    int Count() const { return static_cast<int>(m_images.size()); }
    // Throws std::out_of_range for an index outside 0 to Count() - 1.
    const QPixmap& Image(int index) const;

private:
    std::array<QPixmap, 3> m_images;
};

} // namespace sumbrook
