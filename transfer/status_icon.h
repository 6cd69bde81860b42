#pragma once

namespace qarn::transfer {

// The transfer state icon on the program's menu bar, through the program's
// shell API; without the program (or its API) nothing is shown and nothing
// else changes. Images: 3 connecting or connected, 4 last step failed, 5 last
// exchange succeeded.

// Every change of state is a removal followed by the new image.
void ShowTransferIcon(int image);
void RemoveTransferIcon();

}  // namespace qarn::transfer
