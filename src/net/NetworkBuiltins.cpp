// The network builtins' registration. Every row is bound to the shared
// Builtin_NotAvailable until the module that owns the builtins is built; their
// handlers replace it row by row, so the table indices of everything
// registered after them hold meanwhile.
#include "net/NetworkBuiltins.h"

#include "core/BuiltinArgs.h"

namespace {

const BuiltinRow kNetworkBuiltins[] = {
    {"network_create_socket", Builtin_NotAvailable, 1},  {"network_create_socket_ext", Builtin_NotAvailable, 2},
    {"network_create_server", Builtin_NotAvailable, 3},  {"network_create_server_raw", Builtin_NotAvailable, 3},
    {"network_connect", Builtin_NotAvailable, 3},        {"network_connect_raw", Builtin_NotAvailable, 3},
    {"network_connect_async", Builtin_NotAvailable, 3},  {"network_connect_raw_async", Builtin_NotAvailable, 3},
    {"network_send_packet", Builtin_NotAvailable, 3},    {"network_send_raw", Builtin_NotAvailable, 3},
    {"network_send_broadcast", Builtin_NotAvailable, 4}, {"network_send_udp", Builtin_NotAvailable, 5},
    {"network_send_udp_raw", Builtin_NotAvailable, 5},   {"network_resolve", Builtin_NotAvailable, 1},
    {"network_destroy", Builtin_NotAvailable, 1},        {"network_set_timeout", Builtin_NotAvailable, 3},
    {"network_set_config", Builtin_NotAvailable, 2},
};

}  // namespace

void InitNetworkingFunctions() { Builtin_AddRows(kNetworkBuiltins); }
