#pragma once
#include "services/MailService.h"
#include "store/ProgramFolder.h"

#include <QStringList>

#include <cstdio>

namespace tools {
// tarnwick-data send --to ADDR --subject TEXT [--body-file FILE] [--attach FILE]...: one mail through the
// compose screen's send step (SMTP server and sender from the folder's vbmail.ini, a sent-history record
// written first). The body comes from `in` when no body file is given, read as UTF-8.
// Exit 0 sent, 1 the server refused (its reply on err), 2 bad usage or refused input, 3 server not reached.
int runSendCommand(const store::ProgramFolder& folder, const QStringList& args, std::FILE* in, std::FILE* out,
                   std::FILE* err, services::MailService* service = nullptr);
// How a failed send ends: 3 when the server could not be reached, else 1.
int sendExitCode(const QString& reason);
}  // namespace tools
