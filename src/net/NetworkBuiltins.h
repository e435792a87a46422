// The network builtins: sockets, servers and packets, registered at the
// "Networking.." step in their fixed order.
#pragma once

void InitNetworkingFunctions();
