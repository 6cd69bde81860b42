/*
 * Owns the one set of brushes, pen and fonts that the screens share. CreateSharedObjects fills it,
 * Shared and SharedFont lend pointers into it, and DeleteSharedObjects frees it, after which those
 * pointers dangle.
 */
#include "ui/kit/shared_objects.h"

#include "platform/gui/handheld_font.h"

#include <memory>

namespace qarn::kit {

namespace {

std::unique_ptr<SharedObjects> g_shared;

struct FontSpec {
    int height;
    int weight;
};
// Indexed by SharedFontId, so the order must match that enum.
constexpr FontSpec kFontSpecs[kSharedFontCount] = {
    {20, 900}, {14, 700}, {20, 700}, {48, 700}, {24, 700}, {34, 700}, {16, 700},
    {20, 700}, {52, 700}, {24, 700}, {18, 700}, {18, 400}, {14, 700}, {14, 400},
};

}  // namespace

void CreateSharedObjects() {
    auto shared = std::make_unique<SharedObjects>();
    shared->screenBrush = QBrush(kScreenBackground);
    shared->listBrush = QBrush(kListBackground);
    shared->graphBrush = QBrush(kGraphBackground);
    shared->windowBrush = QBrush(Qt::white);
    shared->screenPen = QPen(kScreenBackground);
    for (int i = 0; i < kSharedFontCount; ++i)
        shared->fonts[i] = platform::FontOfHeight(kFontSpecs[i].height, kFontSpecs[i].weight);
    // Published only when complete. A second call frees the earlier set, so pointers taken from it
    // must be fetched again.
    g_shared = std::move(shared);
}

void DeleteSharedObjects() {
    g_shared.reset();
}

const SharedObjects* Shared() {
    return g_shared.get();
}

const QFont* SharedFont(int id) {
    if (!g_shared || id < 0 || id >= kSharedFontCount)
        return nullptr;
    return &g_shared->fonts[id];
}

}  // namespace qarn::kit
