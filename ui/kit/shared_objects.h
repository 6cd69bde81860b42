#pragma once

// The colours, brushes, pen and fonts that every screen shares. They exist
// from CreateSharedObjects (window creation) to DeleteSharedObjects (window
// destruction); control descriptions point at them.

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QPen>
#include <array>

namespace qarn::kit {

// Colours (RGB).
inline const QColor kScreenBackground(0, 0, 255);
inline const QColor kNormalText(255, 255, 0);
inline const QColor kListBackground(127, 127, 255);  // lists and settings
inline const QColor kListText(255, 255, 127);
inline const QColor kGraphBackground(0, 0, 127);  // graphs and bars
inline const QColor kAlarmText(255, 0, 0);

// The fourteen shared fonts, by position: pixel height and weight.
enum SharedFontId : int {
    kFont20Heavy,    // 20 / 900
    kFont14Bold,     // 14 / 700
    kFont20Bold,     // 20 / 700
    kFont48Bold,     // 48 / 700
    kFont24Bold,     // 24 / 700
    kFont34Bold,     // 34 / 700
    kFont16Bold,     // 16 / 700
    kFont20BoldB,    // 20 / 700
    kFont52Bold,     // 52 / 700
    kFont24BoldB,    // 24 / 700
    kFont18Bold,     // 18 / 700
    kFont18Regular,  // 18 / 400
    kFont14BoldB,    // 14 / 700
    kFont14Regular,  // 14 / 400
    kSharedFontCount
};

struct SharedObjects {
    QBrush screenBrush;
    QBrush listBrush;
    QBrush graphBrush;
    QBrush windowBrush;  // white, the window's own background
    QPen screenPen;
    std::array<QFont, kSharedFontCount> fonts;
};

void CreateSharedObjects();
void DeleteSharedObjects();
// The shared objects; null before CreateSharedObjects and after DeleteSharedObjects.
const SharedObjects* Shared();
// A shared font (null outside the objects' life or for an id out of range).
const QFont* SharedFont(int id);

}  // namespace qarn::kit
