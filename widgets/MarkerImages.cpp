/*
 * Builds the three marker pixmaps once, in the image list's constructor, and hands them out by
 * index with a bounds check.
 */
#include "MarkerImages.h"

#include <QImage>
#include <stdexcept>

namespace sumbrook {

namespace {

// A square filling rows and columns 3 to 12; every other pixel fully transparent.
QPixmap square(QRgb colour) {
    QImage image(TImageList::Width, TImageList::Height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Rows and columns 3 to 12 inclusive give the 10 x 10 square, leaving a 3 px transparent
    // border on each side of the 16 x 16 image.
    for (int y = 3; y <= 12; ++y)
        for (int x = 3; x <= 12; ++x)
            image.setPixel(x, y, colour);
    return QPixmap::fromImage(image);
}

} // namespace

TImageList::TImageList(QObject* parent)
    : QObject(parent)
    , m_images{square(qRgb(0x00, 0xFF, 0x00)), square(qRgb(0xFF, 0x00, 0x00)),
               square(qRgb(0xFF, 0xBF, 0x00))} {}

const QPixmap& TImageList::Image(int index) const {
    if (index < 0 || index >= Count())
        throw std::out_of_range("No marker image " + std::to_string(index));
    return m_images[static_cast<std::size_t>(index)];
}

} // namespace sumbrook
