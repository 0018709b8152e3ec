#include <gtest/gtest.h>

#include "characters/BalloonStatus.h"
#include "characters/Symbols.h"

#include <QImage>
#include <QPainter>

namespace {

// Share of opaque pixels of the symbol drawn in a square of `side`.
double coverage(const QString& name, int side, QRect* bounds = nullptr) {
    QImage image(side + 20, side + 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    Symbols::paint(p, name, QRectF(10, 10, side, side), Qt::black);
    p.end();
    int opaque = 0;
    QRect seen;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128) {
                ++opaque;
                seen |= QRect(x, y, 1, 1);
            }
    if (bounds)
        *bounds = seen;
    return double(opaque) / (side * side);
}

} // namespace

class EverySymbol : public ::testing::TestWithParam<QString> {};

TEST_P(EverySymbol, DrawsInsideItsSquareAndLeavesItsGlyphOpen) {
    QRect bounds;
    const double share = coverage(GetParam(), 48, &bounds);
    EXPECT_GT(share, 0.08) << "too little ink";
    EXPECT_LT(share, 0.85) << "a filled symbol must cut its glyph out";
    EXPECT_TRUE(QRect(10, 10, 48, 48).adjusted(-1, -1, 1, 1).contains(bounds)) << "ink outside the square";
    EXPECT_FALSE(Symbols::path(GetParam(), 24).isEmpty());
}

// The names the balloon, the report panel and the character view ask for.
INSTANTIATE_TEST_SUITE_P(Symbols, EverySymbol,
                         ::testing::Values("xmark", "checkmark.circle.fill", "xmark.octagon.fill",
                                           "exclamationmark.triangle.fill", "bell.badge.fill", "arrow.up.circle.fill",
                                           "arrow.up.forward.app", "arrow.down.doc.fill", "tray.and.arrow.down.fill"),
                         [](const auto& info) {
                             QString name = info.param;
                             return name.replace(u'.', u'_').toStdString();
                         });

TEST(Symbols, UnknownNamesPaintNothing) {
    EXPECT_FALSE(Symbols::has("no.such.symbol"));
    EXPECT_FALSE(Symbols::has(""));
    EXPECT_EQ(coverage("no.such.symbol", 32), 0.0);
    EXPECT_TRUE(Symbols::path("no.such.symbol", 32).isEmpty());
}

TEST(Symbols, EveryStatusSymbolIsDrawn) {
    for (BalloonStatus status :
         {BalloonStatus::success, BalloonStatus::notice, BalloonStatus::warning, BalloonStatus::failure}) {
        auto shown = symbol(status);
        ASSERT_TRUE(shown);
        EXPECT_TRUE(Symbols::has(shown->name)) << shown->name.toStdString();
    }
    EXPECT_FALSE(symbol(BalloonStatus::plain));
    EXPECT_FALSE(symbol(BalloonStatus::working));
}

TEST(Symbols, IconCarriesBothPixelDensities) {
    const QIcon icon = Symbols::icon("xmark", 16, Qt::red);
    const QImage sharp = icon.pixmap(QSize(16, 16), 2.0).toImage();
    EXPECT_EQ(sharp.width(), 32);
    EXPECT_FALSE(icon.pixmap(QSize(16, 16), 1.0).isNull());
}
