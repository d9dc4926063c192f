#pragma once
#include <QString>

// A POP3 connection opened before the program that uses it has started: `tarnwick-data receive` opens it just
// before it becomes tarnwick-data-mail (exec), so the server starts the connection's login process and sends
// its greeting while the mail tool loads, instead of after. The descriptor passes through the exec; the
// environment names it. QtCore and the system only: tarnwick-data links no network library.
namespace maillib::early {

// The environment variable that names the connection: "<descriptor>\t<POP3 server setting>".
inline constexpr char kVariable[] = "TARNWICK_POP3_EARLY";

// Starts a TCP connection (without waiting for it) to the POP3 server that the setting `server` names, when
// it is a plain connection to an IP address or to "localhost", and names it in the environment for the
// program this one becomes. Anything else (TLS, a host name to look up, no setting): nothing is done.
void open(const QString& server);

// The descriptor named in the environment and the setting it was opened for, taken out of it (a program
// started later does not find it); -1 when there is none or it names no open descriptor.
int take(QString* server);

}  // namespace maillib::early
