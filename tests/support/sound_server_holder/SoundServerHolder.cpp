// Starts a private sound server and holds it until it is killed: the device tests SIGKILL this
// process and check that the server went with it. Prints the server's process id, or the reason
// it could not start on standard error with exit status 3; then its private folder, which the
// killer removes.
#include "tests/support/PrivateSoundServer.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString why;
    auto server = vessa::test::PrivateSoundServer::start(&why);
    if (!server) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 3;
    }
    std::printf("%lld\n%s\n", static_cast<long long>(server->serverPid()), qPrintable(server->folder()));
    std::fflush(stdout);
    return app.exec();
}
