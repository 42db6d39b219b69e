#pragma once
// Sub-commands of panora-msg that join the messaging network: send, listen, routes and fleet.
#include "messaging/client_protocol.h"
#include "messaging/prot_msg.h"

#include <QStringList>

#include <functional>
#include <vector>

namespace panora::cli {

// Each returns the process exit code: 0 success, 1 nothing came in time, 2 bad arguments
// (bad arguments are thrown as InputError).
int runSend(const QStringList& args);
int runListen(const QStringList& args);
int runRoutes(const QStringList& args);
int runFleet(const QStringList& args); // fleet.cpp

// How long the live commands wait for the broker's answer and for the router's confirmation.
inline constexpr int kConnectTimeoutMs = 10000;

// For commands of their own files: runs `body` with a client connected by the live commands'
// connection options (every one of `args` must be one of them) and registered with the router,
// whose confirmation is awaited `registrationTimeoutMs`. A broker or router that does not answer,
// here or in `body` (requestRoutes), is reported on standard error and gives exit code 1.
int withLiveClient(const QStringList& args, const std::function<int(TClientProtocol&)>& body,
                   int registrationTimeoutMs = kConnectTimeoutMs);
// Every route of the client's domain as the router lists it. Takes the client's OnReciveMsg
// while it waits and leaves it unassigned.
std::vector<TProClienteDescricao> requestRoutes(TClientProtocol& client, int timeoutMs);

} // namespace panora::cli
