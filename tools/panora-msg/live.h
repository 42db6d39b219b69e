#pragma once
// Sub-commands of panora-msg that join the messaging network: send, listen and routes.
#include <QStringList>

namespace panora::cli {

// Each returns the process exit code: 0 success, 1 nothing came in time, 2 bad arguments
// (bad arguments are thrown as InputError).
int runSend(const QStringList& args);
int runListen(const QStringList& args);
int runRoutes(const QStringList& args);

} // namespace panora::cli
