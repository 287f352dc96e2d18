// The three marker images: a 10 x 10 square of pure colour in rows and columns 3 to 12 of a
// 16 x 16 image, every other pixel transparent.
#include "widgets/MarkerImages.h"

#include <QImage>
#include <gtest/gtest.h>
#include <stdexcept>

namespace sumbrook {
namespace {

TEST(MarkerImagesTest, GreenRedThenAmberSquaresOnTransparency) {
    const TImageList images;
    ASSERT_EQ(images.Count(), 3);
    const QColor expected[] = {QColor(0x00, 0xFF, 0x00), QColor(0xFF, 0x00, 0x00),
                               QColor(0xFF, 0xBF, 0x00)};
    for (int index = 0; index < images.Count(); ++index) {
        SCOPED_TRACE(index);
        const QImage image = images.Image(index).toImage();
        ASSERT_EQ(image.size(), QSize(16, 16));
        ASSERT_TRUE(image.hasAlphaChannel());
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const bool inside = x >= 3 && x <= 12 && y >= 3 && y <= 12;
                const QColor pixel = image.pixelColor(x, y);
                if (inside)
                    ASSERT_EQ(pixel, expected[index]) << x << "," << y;
                else
                    ASSERT_EQ(pixel.alpha(), 0) << x << "," << y;
            }
        }
    }
}

TEST(MarkerImagesTest, NoImageOutsideTheList) {
    const TImageList images;
    EXPECT_THROW(images.Image(-1), std::out_of_range);
    EXPECT_THROW(images.Image(3), std::out_of_range);
}

} // namespace
} // namespace sumbrook
