#pragma once

#include <filesystem>

namespace qarn::transfer {

// The transfer log "wiretrans.log" in the per-user state folder
// ($XDG_STATE_HOME, by default ~/.local/state): one line per step,
// "DD.MM.YYYY\thh:mm:ss\tmessage" in UTC. The file is opened for each line and
// closed again; a line that cannot be written is dropped. Never handed a
// password or a request or reply body.
std::filesystem::path TransferLogPath();
void TransferLog(const char* message);

}  // namespace qarn::transfer
