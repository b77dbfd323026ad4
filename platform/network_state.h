// Whether the machine has a network connection, as NetworkManager tells it over the
// system bus. Nothing here asks any host: it only listens.
#pragma once

#include "platform/window.h"

namespace platform {

// UNKNOWN: no NetworkManager on the bus, or it has not answered yet.
enum class NetworkState { UNKNOWN, OFFLINE, ONLINE };

// From now on message is posted to hWnd each time the state changes, with the new
// state (its number) as wParam. One window watches at a time.
void WatchNetworkState(HWND hWnd, UINT message);
NetworkState CurrentNetworkState();

}  // namespace platform
