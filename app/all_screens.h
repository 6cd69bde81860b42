#pragma once

namespace qarn::frame {
class Services;
}

namespace qarn::app {

// Every folder's screens, registered into the services' screen table.
void RegisterAllScreens(frame::Services& services);

}  // namespace qarn::app
