/*
 * Paints the six status images in code, each in a 16x16 logical coordinate space, and hands them
 * out singly or side by side in one strip. The strip calls the single-image function for every
 * index, and that function prepares a transparent pixmap and lets a switch pick the drawing
 * routine. The routines share two building blocks, the satellite and the arrow pair, and add
 * coloured marks on top. Pen and brush stay set on the painter between steps, so the order of the
 * calls decides both colours and overlap.
 */
#include "platform/gui/status_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace qarn::platform {

namespace {

const QColor kOutline(20, 20, 40);

// Radiation trefoil: the program's own image.
void DrawEmblem(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 220, 0));
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    p.setBrush(QColor(30, 30, 30));
    const QRectF outer(2.5, 2.5, 11, 11);
    // arcTo takes degrees counter-clockwise from three o'clock, so the blades cover 60-120,
    // 180-240 and 300-360, with equal gaps between them.
    for (int i = 0; i < 3; ++i) {
        QPainterPath blade;
        blade.moveTo(8, 8);
        blade.arcTo(outer, 60 + i * 120, 60);
        blade.closeSubpath();
        p.drawPath(blade);
    }
    p.setBrush(QColor(255, 220, 0));
    p.drawEllipse(QPointF(8, 8), 2.2, 2.2);
    p.setBrush(QColor(30, 30, 30));
    p.drawEllipse(QPointF(8, 8), 1.3, 1.3);
}

// A small satellite: body with two solar panels, tilted.
void DrawSatellite(QPainter& p, const QColor& panel) {
    // The saved state is restored at the end, so marks drawn afterwards use plain icon coordinates
    // and not the shifted, tilted ones.
    p.save();
    p.translate(6.5, 9.5);
    p.rotate(-35);
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(panel);
    p.drawRect(QRectF(-6.5, -1.8, 4, 3.6));
    p.drawRect(QRectF(2.5, -1.8, 4, 3.6));
    p.setBrush(QColor(200, 200, 210));
    p.drawRect(QRectF(-2, -2.5, 4, 5));
    p.restore();
}

void DrawNoFix(QPainter& p) {
    DrawSatellite(p, QColor(150, 150, 160));
    p.setPen(QPen(QColor(220, 0, 0), 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 1.5), QPointF(14.5, 6));
    p.drawLine(QPointF(14.5, 1.5), QPointF(10, 6));
}

void DrawFix(QPainter& p) {
    DrawSatellite(p, QColor(40, 110, 230));
    p.setPen(QPen(QColor(0, 170, 0), 1.4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // drawArc counts in sixteenths of a degree, unlike arcTo: 90 * 16 is a quarter circle, here
    // from (14, 2) up towards (10, -2), around the centre (10, 2).
    p.drawArc(QRectF(6, -2, 8, 8), 0, 90 * 16);
    p.drawArc(QRectF(4, -4.5, 12.5, 12.5), 0, 90 * 16);
}

// Two opposite arrows: the data connection is being set up or is up.
void DrawArrows(QPainter& p, const QColor& up, const QColor& down) {
    p.setPen(QPen(kOutline, 0.7));
    QPolygonF upArrow({{4.5, 1}, {8.5, 6}, {6, 6}, {6, 14}, {3, 14}, {3, 6}, {0.5, 6}});
    // This is the up arrow turned by 180 degrees about (8, 8): its tip (4.5, 1) becomes (11.5,
    // 15). Change both together to keep them symmetrical.
    QPolygonF downArrow({{11.5, 15}, {15.5, 10}, {13, 10}, {13, 2}, {10, 2}, {10, 10}, {7.5, 10}});
    p.setBrush(up);
    p.drawPolygon(upArrow);
    p.setBrush(down);
    p.drawPolygon(downArrow);
}

void DrawConnecting(QPainter& p) {
    DrawArrows(p, QColor(0, 190, 0), QColor(60, 140, 255));
}

void DrawFailed(QPainter& p) {
    DrawArrows(p, QColor(170, 170, 170), QColor(170, 170, 170));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 0, 0));
    p.drawEllipse(QRectF(6.5, 6.5, 9, 9));
    p.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9, 9), QPointF(13, 13));
    p.drawLine(QPointF(13, 9), QPointF(9, 13));
}

void DrawSucceeded(QPainter& p) {
    DrawArrows(p, QColor(170, 170, 170), QColor(170, 170, 170));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 160, 0));
    p.drawEllipse(QRectF(6.5, 6.5, 9, 9));
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({{8.8, 11}, {10.5, 12.8}, {13.5, 9}}));
}

void DrawImage(QPainter& p, int image) {
    switch (image) {
        case 0:
            DrawEmblem(p);
            break;
        case 1:
            DrawNoFix(p);
            break;
        case 2:
            DrawFix(p);
            break;
        case 3:
            DrawConnecting(p);
            break;
        case 4:
            DrawFailed(p);
            break;
        case 5:
            DrawSucceeded(p);
            break;
        default:
            break;
    }
}

}  // namespace

QPixmap StatusIconImage(int image, qreal devicePixelRatio) {
    if (image < 0 || image >= kStatusIconCount)
        return {};
    // The side is in device pixels, 24 for a ratio of 1.5. Setting the ratio on the pixmap before
    // painting lets the drawing routines keep their 0..16 coordinates.
    const int side = qRound(kStatusIconSize * devicePixelRatio);
    QPixmap pixmap(side, side);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    DrawImage(p, image);
    return pixmap;
}

QPixmap StatusIconStrip(qreal devicePixelRatio) {
    const int height = qRound(kStatusIconSize * devicePixelRatio);
    QPixmap strip(height * kStatusIconCount, height);
    strip.setDevicePixelRatio(devicePixelRatio);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    // Each image comes from a pixmap of its own, so strokes that pass the 16x16 edge are cut off
    // there and do not reach the neighbouring image.
    for (int i = 0; i < kStatusIconCount; ++i)
        p.drawPixmap(i * kStatusIconSize, 0, StatusIconImage(i, devicePixelRatio));
    return strip;
}

QString StatusIconName(int image) {
    static const char* const kNames[kStatusIconCount] = {
        "QarnIdentify",    "No GPS fix",        "GPS fix", "Connecting or connected",
        "Transfer failed", "Transfer succeeded"};
    return image >= 0 && image < kStatusIconCount ? QString::fromLatin1(kNames[image]) : QString();
}

}  // namespace qarn::platform
